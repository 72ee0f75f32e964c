#include "sheetfinder.h"

SheetFinder::SheetFinder(const SheetLayout &layout)
    : m_layout(layout)
{
}

QVector<SheetFinder::Mark> SheetFinder::findMarks(const QImage &)
{
    return {};
}

SheetSighting SheetFinder::find(const QImage &) const
{
    return {};
}
