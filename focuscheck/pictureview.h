#ifndef PICTUREVIEW_H
#define PICTUREVIEW_H

#include <QImage>
#include <QPolygonF>
#include <QVector>
#include <QWidget>

// The live picture with the sheet's edge regions outlined in the colour of their sharpness,
// and a plain-words notice over it when there is nothing to measure.
class PictureView : public QWidget
{
    Q_OBJECT

public:
    explicit PictureView(QWidget *parent = nullptr);

    void setPicture(const QImage &picture);
    // Outlines in picture pixels; mtf50[i] is edge i's reading in cycles per pixel (0: none).
    void setEdges(const QVector<QPolygonF> &outlines, const QVector<double> &mtf50);
    void setNotice(const QString &text);
    // Drops the picture and the outlines (no stream).
    void clear();

    QImage picture() const { return m_picture; }
    QString notice() const { return m_notice; }
    // Where the picture is drawn, in widget coordinates.
    QRectF pictureRect() const;

    // The picture at its own size with the regions outlined as on screen: the record's
    // snapshot.
    static QImage snapshot(const QImage &picture, const QVector<QPolygonF> &outlines,
                           const QVector<double> &mtf50);
    QVector<QPolygonF> outlines() const { return m_outlines; }
    QVector<double> edgeMtf50() const { return m_mtf50; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static void paintEdges(QPainter &painter, const QRectF &target, const QSize &pictureSize,
                           const QVector<QPolygonF> &outlines, const QVector<double> &mtf50,
                           const QFont &font);
    void paintLegend(QPainter &painter);

    QImage m_picture;
    QVector<QPolygonF> m_outlines;
    QVector<double> m_mtf50;
    QString m_notice;
};

#endif // PICTUREVIEW_H
