#ifndef SHARPNESSGRAPH_H
#define SHARPNESSGRAPH_H

#include <QVector>
#include <QWidget>

// The figure over the last minutes: MTF50 in cycles per pixel with its uncertainty as a band,
// and the "before" reference as a dashed line.
class SharpnessGraph : public QWidget
{
    Q_OBJECT

public:
    explicit SharpnessGraph(QWidget *parent = nullptr);

    // How far back the graph looks.
    void setSpan(double seconds);
    double span() const { return m_span; }

    // A figure at a time in seconds (any clock that only goes forward).
    void addPoint(double time, double mtf50, double uncertainty);
    // No figure at this time: the line is broken here.
    void addGap(double time);
    // The reference line; a value of 0 or less removes it.
    void setBefore(double mtf50);
    void clear();

    int pointCount() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Point
    {
        double time;
        double value; // 0: a gap
        double uncertainty;
    };
    void forgetOld();

    QVector<Point> m_points;
    double m_span = 300;
    double m_before = 0;
};

#endif // SHARPNESSGRAPH_H
