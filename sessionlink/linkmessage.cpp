/*
 * Writes a message as one line of compact JSON and reads such a line back. Both directions use the
 * same table of names, and a field left out on writing reads back as its default, so the two
 * functions have to change together. A line that cannot be used comes back as Kind::Unknown, and a
 * window that cannot be used is left out of the list.
 */
#include "linkmessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Unknown has no entry, so kindName() gives an empty string for it. These names are what goes over
// the channel: renaming one cuts off a program that still uses the old one.
const struct
{
    LinkMessage::Kind kind;
    const char *name;
} Kinds[] = {
    {LinkMessage::Kind::Hello, "hello"},
    {LinkMessage::Kind::Windows, "windows"},
    {LinkMessage::Kind::Connected, "connected"},
    {LinkMessage::Kind::Disconnected, "disconnected"},
    {LinkMessage::Kind::CalibrationStarted, "calibration started"},
    {LinkMessage::Kind::CalibrationCompleted, "calibration completed"},
    {LinkMessage::Kind::CalibrationRefused, "calibration refused"},
    {LinkMessage::Kind::LinkLost, "link lost"},
};

} // namespace

QString LinkMessage::kindName(Kind kind)
{
    for (const auto &k : Kinds) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    return QString();
}

QByteArray LinkMessage::toLine() const
{
    QJsonObject object;
    object.insert(QStringLiteral("event"), kindName(kind));
    if (!camera.isEmpty())
        object.insert(QStringLiteral("camera"), camera);
    // Hex carries bytes that are not text through JSON: 10 and 255 become 0A FF. On reading,
    // fromHex() skips the spaces.
    if (!reply.isEmpty())
        object.insert(QStringLiteral("reply"), QString::fromLatin1(reply.toHex(' ').toUpper()));
    if (kind == Kind::Hello)
        object.insert(QStringLiteral("calibrating"), calibrating);
    if (kind == Kind::Hello || kind == Kind::Windows) {
        QJsonArray list;
        for (const Window &window : windows) {
            QJsonObject w;
            w.insert(QStringLiteral("role"), window.role);
            w.insert(QStringLiteral("frame"),
                     QJsonArray{window.frame.x(), window.frame.y(), window.frame.width(),
                                window.frame.height()});
            list.append(w);
        }
        object.insert(QStringLiteral("windows"), list);
    }
    // Compact JSON holds no raw newline, and one inside a string is escaped, so the appended one
    // can only mean the end of the line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

LinkMessage LinkMessage::fromLine(const QByteArray &line)
{
    LinkMessage message;
    if (line.size() > MaxLineLength)
        return message;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
    if (!document.isObject())
        return message;
    const QJsonObject object = document.object();
    const QString event = object.value(QStringLiteral("event")).toString();
    for (const auto &k : Kinds) {
        if (event == QLatin1String(k.name))
            message.kind = k.kind;
    }
    if (message.kind == Kind::Unknown)
        return message;
    message.camera = object.value(QStringLiteral("camera")).toString();
    message.reply =
        QByteArray::fromHex(object.value(QStringLiteral("reply")).toString().toLatin1());
    message.calibrating = object.value(QStringLiteral("calibrating")).toBool();
    for (const QJsonValue &value : object.value(QStringLiteral("windows")).toArray()) {
        const QJsonObject w = value.toObject();
        const QJsonArray frame = w.value(QStringLiteral("frame")).toArray();
        if (frame.size() != 4)
            continue;
        Window window;
        window.role = w.value(QStringLiteral("role")).toString();
        window.frame = QRect(frame.at(0).toInt(), frame.at(1).toInt(), frame.at(2).toInt(),
                             frame.at(3).toInt());
        // A value that is no integer reads as 0, and a width or height below 1 makes the rectangle
        // invalid: 10, 20, 0, 50 is dropped, while a negative x or y is kept.
        if (window.frame.isValid())
            message.windows.append(window);
    }
    return message;
}
