#ifndef ICOFILE_H
#define ICOFILE_H

#include <QByteArray>

class QImage;

// A Windows icon file holding one 32-bit image with alpha (BMP form, which every resource
// compiler and Windows version reads).
class IcoFile
{
public:
    static QByteArray encode(const QImage &image);
};

#endif // ICOFILE_H
