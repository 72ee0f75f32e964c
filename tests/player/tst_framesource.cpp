// Focus Check's frame source on the shared player, with libvlc replaced by a recording stand-in
// where libvlc's own timing has to be forced: when the decoder reports its picture size, a
// picture shown again, a stop that takes long, a report that arrives late, a camera that goes
// silent.
#include "fakevlc.h"
#include "framemailbox.h"
#include "framesource.h"
#include "videoengine.h"
#include "videoplayer.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

const QString Url = QStringLiteral("rtsp://127.0.70.1/1");
const QString OtherUrl = QStringLiteral("rtsp://127.0.70.2/1");

// libvlc's video output shows a picture from a thread of its own.
bool showPicture(unsigned width, unsigned height, unsigned char luma)
{
    bool shown = false;
    QThread *output = QThread::create([&] { shown = FakeVlc::showPicture(width, height, luma); });
    output->start();
    output->wait();
    delete output;
    return shown;
}

bool settled()
{
    return QTest::qWaitFor([] { return FakeVlc::livePlayers() == 0; }, 10000);
}

} // namespace

class TestFrameSource : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pictureSize_data();
    void pictureSize();
    void onlyNewPictures();
    void nothingAfterStop();
    void oldReportAfterANewPlay();
    void silentCamera();
    void playerReportsTracks();

private:
    // Pictures posted so far (the mailbox counts them, taken or not).
    quint64 posted(FrameMailbox &box, QSize *size = nullptr)
    {
        FrameMailbox::Frame frame;
        if (box.take(&frame)) {
            lastPosted = frame.number;
            if (size)
                *size = frame.picture.size();
        }
        return lastPosted;
    }

    FrameMailbox *mailbox = nullptr;
    FrameSource *source = nullptr;
    quint64 lastPosted = 0;
};

void TestFrameSource::init()
{
    FakeVlc::reset();
    lastPosted = 0;
    mailbox = new FrameMailbox;
    source = new FrameSource;
    source->addMailbox(mailbox);
    QVERIFY(source->hasEngine());
}

void TestFrameSource::cleanup()
{
    FakeVlc::endHungStops();
    delete source;
    source = nullptr;
    QVERIFY2(settled(), "a player outlived its case");
    delete mailbox;
    mailbox = nullptr;
}

void TestFrameSource::pictureSize_data()
{
    // The track as the input states it (from the SDP) when the output is set up, and the size
    // the decoder reports once it has decoded; the output is offered the decoder's padded
    // buffer of 1280 x 738.
    QTest::addColumn<QSize>("stated");
    QTest::addColumn<QSize>("decoded");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("the SDP's size, right")
        << QSize(1280, 720) << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("no size in the SDP") << QSize() << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("the SDP says 64 x 48") << QSize(64, 48) << QSize(1280, 720) << QSize(1280, 720);
    // A decoder that never says: after 3 s the buffer as it is, rather than no picture.
    QTest::newRow("never reported") << QSize() << QSize() << QSize(1280, 738);
}

void TestFrameSource::pictureSize()
{
    QFETCH(QSize, stated);
    QFETCH(QSize, decoded);
    QFETCH(QSize, expected);

    FakeVlc::setVideoTrack(stated.width(), stated.height(), false);
    QVERIFY(source->play(Url));
    // Offered before the decoder has reported its size: refused, so that libvlc tries again
    // with the next picture.
    QVERIFY(!showPicture(1280, 738, 90));
    if (decoded.isValid())
        FakeVlc::setVideoTrack(decoded.width(), decoded.height(), true);
    else
        QTest::qWait(3100);
    QVERIFY(showPicture(1280, 738, 90));
    QCOMPARE(QSize(FakeVlc::pictureWidth(), FakeVlc::pictureHeight()), expected);
    QSize size;
    QTRY_COMPARE_WITH_TIMEOUT(posted(*mailbox, &size), quint64(1), 2000);
    QCOMPARE(size, expected);
}

void TestFrameSource::onlyNewPictures()
{
    FakeVlc::setVideoTrack(640, 360, true);
    QVERIFY(source->play(Url));
    QVERIFY(showPicture(640, 368, 10));
    QTRY_COMPARE_WITH_TIMEOUT(posted(*mailbox), quint64(1), 2000);
    // libvlc shows the last picture again while no new one comes: not a new picture.
    for (int i = 0; i < 5; ++i)
        QVERIFY(showPicture(640, 368, 10));
    QTest::qWait(100);
    QCOMPARE(posted(*mailbox), quint64(1));
    QVERIFY(showPicture(640, 368, 11));
    QTRY_COMPARE_WITH_TIMEOUT(posted(*mailbox), quint64(2), 2000);
}

void TestFrameSource::nothingAfterStop()
{
    FakeVlc::setVideoTrack(640, 360, true);
    QVERIFY(source->play(Url));
    QVERIFY(showPicture(640, 368, 10));
    QTRY_COMPARE_WITH_TIMEOUT(posted(*mailbox), quint64(1), 2000);

    // The stop returns at once, and libvlc, still decoding until its own stop ends, hands the
    // source nothing more.
    FakeVlc::hangStops();
    QElapsedTimer timer;
    timer.start();
    source->stop();
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString("stop() took %1 ms").arg(timer.elapsed())));
    QVERIFY(!source->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(FakeVlc::calls().contains("stop"), 5000);
    QVERIFY(showPicture(640, 368, 20));
    QTest::qWait(100);
    QCOMPARE(posted(*mailbox), quint64(1));

    // A new stream plays while the old player still stops.
    QVERIFY(source->play(OtherUrl));
    QCOMPARE(FakeVlc::livePlayers(), 2);
    QVERIFY(showPicture(640, 368, 30));
    QTRY_COMPARE_WITH_TIMEOUT(posted(*mailbox), quint64(2), 2000);
    FakeVlc::endHungStops();
    QTRY_COMPARE_WITH_TIMEOUT(FakeVlc::livePlayers(), 1, 5000);
}

void TestFrameSource::oldReportAfterANewPlay()
{
    QSignalSpy ended(source, &FrameSource::streamEnded);
    QVERIFY(source->play(Url));
    // The first stream's end, reported from one of libvlc's threads, is still queued when the
    // operator connects again: it is handled while the new stream plays.
    bool heard = false;
    QThread *reporter = QThread::create([&] { heard = FakeVlc::fireEndReached(); });
    reporter->start();
    QVERIFY(reporter->wait(5000));
    delete reporter;
    QVERIFY(heard);
    QVERIFY(source->play(OtherUrl));
    QTest::qWait(200);
    QVERIFY(source->isPlaying());
    QCOMPARE(source->url(), OtherUrl);
    QCOMPARE(ended.count(), 0);

    // The new stream's own end is news.
    reporter = QThread::create([] { FakeVlc::fireEndReached(); });
    reporter->start();
    QVERIFY(reporter->wait(5000));
    delete reporter;
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 2000);
    QVERIFY(!source->isPlaying());
}

void TestFrameSource::silentCamera()
{
    QSignalSpy ended(source, &FrameSource::streamEnded);
    FakeVlc::setVideoTrack(640, 360, true);
    QVERIFY(source->play(Url));
    // No picture yet: a stream still opening is not silent.
    QTest::qWait(FrameSource::SilenceLimitMs + 500);
    QCOMPARE(ended.count(), 0);

    // Pictures, and then none, while libvlc shows the last one again and again.
    QElapsedTimer sinceLast;
    for (int i = 0; i < 5; ++i) {
        QVERIFY(showPicture(640, 368, i));
        sinceLast.start();
        QTest::qWait(200);
    }
    while (ended.isEmpty() && sinceLast.elapsed() < FrameSource::SilenceLimitMs + 2000) {
        QVERIFY(showPicture(640, 368, 4));
        QTest::qWait(80);
    }
    QCOMPARE(ended.count(), 1);
    QVERIFY2(
        sinceLast.elapsed() >= FrameSource::SilenceLimitMs,
        qPrintable(QString("ended %1 ms after the last new picture").arg(sinceLast.elapsed())));
    QVERIFY(!source->isPlaying());
    QCOMPARE(posted(*mailbox), quint64(5));
}

void TestFrameSource::playerReportsTracks()
{
    // Who needs to know of the elementary streams coming and going asks the shared player for
    // them; nobody else hears of them.
    VideoEngine engine;
    VideoPlayer watching(&engine, Url);
    watching.watchTracks();
    QSignalSpy added(&watching, &VideoPlayer::trackAdded);
    QSignalSpy removed(&watching, &VideoPlayer::trackRemoved);
    QVERIFY(watching.play());
    QVERIFY(FakeVlc::calls().contains("attach ESAdded"));
    QThread *reporter = QThread::create([] {
        FakeVlc::fireTrack(true, 1, 7);
        FakeVlc::fireTrack(false, 1, 7);
    });
    reporter->start();
    QVERIFY(reporter->wait(5000));
    delete reporter;
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 2000);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first(), (QVariantList{watching.number(), 1, 7}));
    QCOMPARE(removed.first(), (QVariantList{watching.number(), 1, 7}));
    watching.stop();
    QVERIFY(FakeVlc::calls().contains("detach ESDeleted"));
    QVERIFY(QTest::qWaitFor([] { return FakeVlc::livePlayers() == 0; }, 5000));
}

QTEST_MAIN(TestFrameSource)

#include "tst_framesource.moc"
