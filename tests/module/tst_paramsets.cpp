// What the input reads from a stream's parameter sets: picture size and reorder depth, checked
// against parameter sets of real encoders (the expected values are ffprobe's for the same
// streams).

extern "C" {
#include "paramsets.h"
}

#include <QtTest>

class TestParamSets : public QObject
{
    Q_OBJECT

private slots:
    void readsTheSequenceParameterSet_data();
    void readsTheSequenceParameterSet();
    void refusesWhatDoesNotParse_data();
    void refusesWhatDoesNotParse();
};

namespace {

// An SPS NAL unit (without start code) as Annex B, the way libavformat fills the extradata,
// behind another NAL unit and a four-byte start code.
QByteArray annexB(const char *spsHex)
{
    return QByteArray::fromHex("0000000109f0") + QByteArray::fromHex("00000001") +
           QByteArray::fromHex(spsHex);
}

bool info(bool hevc, const QByteArray &data, quillmera_video_info *out)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    return hevc ? quillmera_hevc_info(bytes, size_t(data.size()), out)
                : quillmera_h264_info(bytes, size_t(data.size()), out);
}

} // namespace

void TestParamSets::readsTheSequenceParameterSet_data()
{
    QTest::addColumn<bool>("hevc");
    QTest::addColumn<QByteArray>("sps");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("reorder");

    QTest::newRow("x264 High, 2 B-frames")
        << false << annexB("6764001facd9405005bb011000000300100000030320f1831960") << 1280 << 720
        << 2;
    QTest::newRow("x264 zero latency, 704x576")
        << false << annexB("6764001eacb2016024d808800000030080000019478b1724") << 704 << 576 << 0;
    QTest::newRow("x264 Baseline, cropped to 1080")
        << false << annexB("6742c028d900780227e5c044000003000400000300c83c60c920") << 1920 << 1080
        << 0;
    QTest::newRow("x265 Main, B-frames")
        << true
        << annexB("42010101600000030090000003000003005da00280802d165959a4932bc05a020000030002000003"
                  "003210")
        << 1280 << 720 << 2;
    QTest::newRow("x265 4K, no B-frames")
        << true
        << annexB("420101016000000300900000030000030096a001e020021c596e92930bc05a020000030002000003"
                  "003210")
        << 3840 << 2160 << 0;
}

void TestParamSets::readsTheSequenceParameterSet()
{
    QFETCH(bool, hevc);
    QFETCH(QByteArray, sps);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, reorder);
    quillmera_video_info out = {0, 0, -2};
    QVERIFY(info(hevc, sps, &out));
    QCOMPARE(int(out.width), width);
    QCOMPARE(int(out.height), height);
    QCOMPARE(out.reorder, reorder);
}

void TestParamSets::refusesWhatDoesNotParse_data()
{
    QTest::addColumn<bool>("hevc");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("H.264: no SPS") << false << QByteArray::fromHex("0000000168ce3c80");
    QTest::newRow("H.264: SPS cut short") << false << annexB("6764001fac");
    QTest::newRow("H.265: SPS cut short") << true << annexB("4201010160000003");
    QTest::newRow("H.265: an H.264 SPS")
        << true << annexB("6764001facd9405005bb011000000300100000030320f1831960");
    QTest::newRow("empty") << false << QByteArray();
    QTest::newRow("start codes only") << true << QByteArray::fromHex("000001000001000001");
}

void TestParamSets::refusesWhatDoesNotParse()
{
    QFETCH(bool, hevc);
    QFETCH(QByteArray, data);
    quillmera_video_info out = {0, 0, -2};
    QVERIFY(!info(hevc, data, &out));
}

QTEST_APPLESS_MAIN(TestParamSets)
#include "tst_paramsets.moc"
