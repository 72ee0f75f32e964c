// What the RTSP input strips from addresses and log lines before they reach a log.

#include <QtTest>
#include <cstdlib>

extern "C" {
#include "redact.h"
}

// Feeds three C functions with rows of strings and compares what comes back. Qt Test runs each
// function ending in _data first, then calls its partner once per row, which fetches the columns
// by name. quillmera_strip_userinfo and quillmera_password return a heap string or null, which
// passes through take(); quillmera_redact instead rewrites the caller's buffer, so its test works
// on a copy of the row's text.
class TestRtspRedact : public QObject
{
    Q_OBJECT

private slots:
    void stripUserinfo_data();
    void stripUserinfo();
    void password_data();
    void password();
    void redact_data();
    void redact();
};

namespace {
// Takes ownership of a malloc'd string: copies it, then frees it. Null becomes a null QString,
// while "" becomes an empty but non-null one; password() relies on that difference.
QString take(char *text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    std::free(text);
    return result;
}
} // namespace

void TestRtspRedact::stripUserinfo_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no user") << "cam/1"
                             << "cam/1";
    QTest::newRow("user and password") << "user:secret@cam:554/1"
                                       << "cam:554/1";
    QTest::newRow("user only") << "user@cam/1"
                               << "cam/1";
    QTest::newRow("@ in the password") << "user:se@cret@10.0.0.1/1"
                                       << "10.0.0.1/1";
    QTest::newRow("IPv6 host") << "user:secret@[::1]:554/1"
                               << "[::1]:554/1";
    // An @ after the first / or ? belongs to the path or query, so nothing may be cut here.
    QTest::newRow("@ in the path only") << "cam/a@b"
                                        << "cam/a@b";
    QTest::newRow("@ in the query only") << "cam?x=a@b"
                                         << "cam?x=a@b";
    QTest::newRow("empty") << ""
                           << "";
}

void TestRtspRedact::stripUserinfo()
{
    QFETCH(QString, location);
    QFETCH(QString, expected);
    QCOMPARE(take(quillmera_strip_userinfo(location.toUtf8().constData())), expected);
}

void TestRtspRedact::password_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("expected"); // null: none
    QTest::newRow("plain") << "user:secret@cam/1"
                           << "secret";
    // The password is expected decoded: %40 is @ and %3a, in lower-case hex, is a colon.
    QTest::newRow("percent-encoded") << "user:p%40ss%3a@cam/1"
                                     << "p@ss:";
    // Only the first colon separates user from password.
    QTest::newRow("colon in the password") << "user:a:b@cam/1"
                                           << "a:b";
    QTest::newRow("@ in the password") << "user:se@cret@cam/1"
                                       << "se@cret";
    // No hex digits follow the %, so it stands for itself.
    QTest::newRow("broken escape kept") << "user:100%@cam/1"
                                        << "100%";
    QTest::newRow("user only") << "user@cam/1" << QString();
    // Nothing after the colon counts as no password: null, not "".
    QTest::newRow("empty password") << "user:@cam/1" << QString();
    QTest::newRow("no user") << "cam:554/1" << QString();
    QTest::newRow("@ in the path only") << "cam:554/a:b@c" << QString();
}

void TestRtspRedact::password()
{
    QFETCH(QString, location);
    QFETCH(QString, expected);
    const QString got = take(quillmera_password(location.toUtf8().constData()));
    // QCOMPARE treats a null and an empty QString as equal, so nullness is compared separately.
    QCOMPARE(got.isNull(), expected.isNull());
    QCOMPARE(got, expected);
}

void TestRtspRedact::redact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("expected");
    QTest::newRow("URL with credentials") << "Connection to rtsp://user:pw@cam:554/1 failed"
                                          << QString() << "Connection to rtsp://cam:554/1 failed";
    QTest::newRow("two URLs") << "rtsp://a:b@x/1 and http://c:d@y/" << QString()
                              << "rtsp://x/1 and http://y/";
    QTest::newRow("URL without credentials")
        << "rtsp://cam/1?a=b@c" << QString() << "rtsp://cam/1?a=b@c";
    // The header's value goes up to the line end; the name, the line break and the next header
    // stay.
    QTest::newRow("Authorization header")
        << "DESCRIBE rtsp://cam/1 RTSP/1.0\r\nAuthorization: Basic dXNlcjpwdw==\r\nCSeq: 3\r\n"
        << QString() << "DESCRIBE rtsp://cam/1 RTSP/1.0\r\nAuthorization:\r\nCSeq: 3\r\n";
    QTest::newRow("Digest header, other case")
        << "authorization: Digest username=\"u\", response=\"f00\"" << QString()
        << "authorization:";
    QTest::newRow("bare secret") << "the password hunter2 was wrong"
                                 << "hunter2"
                                 << "the password *** was wrong";
    QTest::newRow("secret twice") << "hunter2hunter2"
                                  << "hunter2"
                                  << "******";
    // The mask is no longer than the secret: two characters give two stars, where the seven of
    // hunter2 give three.
    QTest::newRow("secret that re-forms") << "aab"
                                          << "ab"
                                          << "a**";
    // Stars would spell this secret out again, so the mask switches to #.
    QTest::newRow("secret made of stars") << "x**y"
                                          << "**"
                                          << "x##y";
    QTest::newRow("short secret") << "a-b"
                                  << "a"
                                  << "*-b";
}

void TestRtspRedact::redact()
{
    QFETCH(QString, text);
    QFETCH(QString, secret);
    QFETCH(QString, expected);
    QByteArray buffer = text.toUtf8();
    const QByteArray secretBytes = secret.toUtf8();
    quillmera_redact(buffer.data(), secret.isNull() ? nullptr : secretBytes.constData());
    // Read up to the terminating null: the text may have shrunk in place, while the QByteArray
    // keeps its old size.
    QCOMPARE(QString::fromUtf8(buffer.constData()), expected);
    // Every string contains the empty one, so the check needs a real secret.
    if (!secret.isEmpty())
        QVERIFY(!QString::fromUtf8(buffer.constData()).contains(secret));
}

QTEST_MAIN(TestRtspRedact)
#include "tst_rtspredact.moc"
