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

// Bits written most significant first, for SPSes made to measure.
class BitWriter
{
public:
    void bits(quint64 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit(int((value >> i) & 1));
    }
    void ue(quint32 value)
    {
        const quint64 v = quint64(value) + 1;
        int length = 0;
        while ((v >> length) > 1)
            ++length;
        bits(0, length);
        bits(v, length + 1);
    }
    void bit(int b)
    {
        if (m_count % 8 == 0)
            m_bytes.append(char(0));
        if (b)
            m_bytes[m_bytes.size() - 1] = char(m_bytes.back() | (0x80 >> (m_count % 8)));
        ++m_count;
    }
    // Ends with the stop bit; the hex of the unit.
    QByteArray hex()
    {
        bit(1);
        return m_bytes.toHex();
    }

private:
    QByteArray m_bytes;
    int m_count = 0;
};

// A Baseline 4:2:0 SPS of WIDTH_MBS x HEIGHT_MBS macroblocks, cropped by LEFT_RIGHT on each
// side and TOP_BOTTOM at the top and bottom (in the standard's units of 2 pixels).
QByteArray h264Cropped(int widthMbs, int heightMbs, quint32 leftRight, quint32 topBottom)
{
    BitWriter w;
    w.bits(0x67, 8);
    w.bits(66, 8); // profile_idc
    w.bits(0, 8);  // constraint flags
    w.bits(30, 8); // level_idc
    w.ue(0);       // seq_parameter_set_id
    w.ue(0);       // log2_max_frame_num_minus4
    w.ue(2);       // pic_order_cnt_type
    w.ue(1);       // max_num_ref_frames
    w.bit(0);      // gaps_in_frame_num_value_allowed_flag
    w.ue(quint32(widthMbs - 1));
    w.ue(quint32(heightMbs - 1));
    w.bit(1); // frame_mbs_only_flag
    w.bit(1); // direct_8x8_inference_flag
    w.bit(1); // frame_cropping_flag
    w.ue(leftRight);
    w.ue(leftRight);
    w.ue(topBottom);
    w.ue(topBottom);
    w.bit(0); // vui_parameters_present_flag
    return w.hex();
}

// A Main 4:2:0 H.265 SPS of WIDTH x HEIGHT pixels with a conformance window of LEFT_RIGHT and
// TOP_BOTTOM (units of 2 pixels) on each side.
QByteArray h265Cropped(quint32 width, quint32 height, quint32 leftRight, quint32 topBottom)
{
    BitWriter w;
    w.bits(0x4201, 16); // NAL header: SPS
    w.bits(0, 4);       // sps_video_parameter_set_id
    w.bits(0, 3);       // sps_max_sub_layers_minus1
    w.bit(1);           // sps_temporal_id_nesting_flag
    w.bits(0x01, 8);    // general profile space, tier, profile Main
    w.bits(0x60000000, 32);
    w.bits(0, 48); // constraint flags
    w.bits(93, 8); // general_level_idc
    w.ue(0);       // sps_seq_parameter_set_id
    w.ue(1);       // chroma_format_idc 4:2:0
    w.ue(width);   // pic_width_in_luma_samples
    w.ue(height);  // pic_height_in_luma_samples
    w.bit(1);      // conformance_window_flag
    w.ue(leftRight);
    w.ue(leftRight);
    w.ue(topBottom);
    w.ue(topBottom);
    w.ue(0);  // bit_depth_luma_minus8
    w.ue(0);  // bit_depth_chroma_minus8
    w.ue(4);  // log2_max_pic_order_cnt_lsb_minus4
    w.bit(1); // sps_sub_layer_ordering_info_present_flag
    w.ue(4);  // sps_max_dec_pic_buffering_minus1
    w.ue(2);  // sps_max_num_reorder_pics
    w.ue(0);  // sps_max_latency_increase_plus1
    return w.hex();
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
    // The sets made to measure read as they should when the crop leaves a picture.
    QTest::newRow("H.264 made to measure: 16x16 MBs, 4 pixels cropped off each side")
        << false << annexB(h264Cropped(16, 16, 2, 2).constData()) << 248 << 248 << 0;
    QTest::newRow("H.265 made to measure: 640x368 cropped to 640x360")
        << true << annexB(h265Cropped(640, 368, 0, 2).constData()) << 640 << 360 << 2;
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
    // A camera's SPS is the camera's to write: what is out of a field's range is refused
    // before it reaches the picture size or the reorder depth.
    QTest::newRow("H.264: scaling list delta of 2^31")
        << false << annexB("6764001fad80000000fffffffeff");
    QTest::newRow("H.264: crop larger than the picture")
        << false << annexB(h264Cropped(1, 1, 0, 50).constData());
    QTest::newRow("H.264: crop as large as the picture")
        << false << annexB(h264Cropped(1, 1, 4, 4).constData());
    QTest::newRow("H.264: fields taller than any level allows (found by the fuzzer)")
        << false << annexB("67602cff7708007708009900000077");
    QTest::newRow("H.265: crop larger than the picture")
        << true << annexB(h265Cropped(16, 16, 0, 50).constData());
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
