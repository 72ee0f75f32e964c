/*
 * Renders synthetic pictures of the sheet, reads them back as the analysis would, and returns a
 * Markdown report of how far each figure lies from the known truth. A scene comes from sceneOf,
 * its rendered pictures go through read, and cell turns the result into a table entry. The scene
 * handed to read must be the one the pictures were rendered from, because the truth is computed
 * from it. The sections run in order and fill in the caller's goals as they go. The encoder
 * section comes last and sets no goal, so the report can end before it.
 */
#include "sheetfigures.h"

#include "sheetfinder.h"
#include "sheetlayout.h"
#include "slantededge.h"
#include "syntheticview.h"
#include "tonecurveestimator.h"
#include "videoroundtrip.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Every scene and drawn picture here has this size. The report's texts spell out 1920 x 1080 and
// the 251 % by hand, so they have to change with it.
constexpr QSize Picture(1920, 1080);

// The digits must suit the values: whole sigmas are printed with 0, while the encoders' sigmas of
// 1.5 and 2.5 need 1.
std::string num(double v, int digits)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// Takes a ratio less one, not a per cent: 0.013 becomes "+1.3 %".
std::string signedPct(double share)
{
    char b[32];
    std::snprintf(b, sizeof b, "%+.1f %%", 100 * share);
    return b;
}

// The sheet at a framing: its height over the picture's, turned a little, its centre aimed at.
SyntheticView::Scene sceneOf(double height, double blur, bool disc = false)
{
    // A height of 0.5 makes the sheet 540 of the picture's 1080 pixels high. Callers alter the
    // returned scene (curve, light, noise, range) before they render it.
    SyntheticView::Scene scene;
    scene.size = Picture;
    SyntheticView::Sheet sheet;
    sheet.layout = SheetLayout::a4();
    sheet.sheetToImage = SyntheticView::view(sheet.layout, Picture, height, 1.5);
    scene.sheets = {sheet};
    // The blur size means the sigma for the Gaussian and the radius for the disc, both in pixels.
    scene.blur = disc ? SyntheticView::Blur::Disc : SyntheticView::Blur::Gaussian;
    scene.blurSize = blur;
    scene.noise = 1;
    scene.videoRange = true; // as libvlc hands on a camera's stream
    return scene;
}

// The outcome of one read. With figure set, error holds the result; otherwise the other flags say
// why there is none.
struct Reading
{
    bool found = false, figure = false, blurred = false, small = false, cut = false;
    // The measured MTF50 over the true one, less one. It is also 0 when nothing was measured, so
    // test figure first.
    double error = 0;
    std::string curve;
};

// As the analysis reads a still sheet: found once, the tone curve learnt from the pictures'
// edges, every picture's edges measured through it, the median against the truth.
Reading read(const SyntheticView::Scene &scene, const QVector<QImage> &pictures)
{
    // Needs at least one picture, since the first is used without a test.
    Reading r;
    // The sheet is looked for in the first picture only and its regions serve for all the others.
    // That holds because the sheet stands still through the series.
    const SheetSighting s = SheetFinder(SheetLayout::a4()).find(pictures.first());
    r.found = s.found;
    // Too small or cut off counts as the reason only when no region at all is left; with some
    // regions left, the measurement goes ahead on those.
    r.small = s.regionsTooSmall > 0 && s.edgeRegions.isEmpty();
    r.cut = s.regionsCut > 0 && s.edgeRegions.isEmpty();
    if (!s.found || s.edgeRegions.isEmpty())
        return r;
    // The row stride is passed beside the width because QImage pads its rows to four bytes.
    // constBits reads the pixels without making a shared image copy itself.
    const auto viewOf = [](const QImage &p) {
        return focus::GreyView{p.constBits(), p.width(), p.height(), int(p.bytesPerLine())};
    };
    const auto regionOf = [](const QRect &q) {
        return focus::Region{q.x(), q.y(), q.width(), q.height()};
    };
    // First pass: the edges are measured without a curve, just to collect their profiles. The
    // readings returned are dropped, and each region's profile is handed on whether or not its
    // measurement succeeded.
    focus::ToneCurveEstimator tone(pictures.size(), true);
    for (const QImage &p : pictures) {
        std::vector<focus::EdgeProfile> profiles;
        for (const QRect &q : s.edgeRegions) {
            focus::EdgeProfile profile;
            focus::SlantedEdge::Options options;
            options.profile = &profile;
            focus::SlantedEdge::measure(viewOf(p), regionOf(q), options);
            profiles.push_back(profile);
        }
        tone.add(profiles);
    }
    // Without enough to tell a curve from, the second pass goes on with a default curve and the
    // report says "none told".
    const focus::ToneCurve curve = tone.ready() ? tone.curve() : focus::ToneCurve();
    r.curve = tone.ready() ? curve.name() : "none told";
    // The options below point into this table, so it has to outlive the second pass.
    const auto table = curve.table();
    std::vector<double> readings;
    int refused = 0, blurred = 0;
    for (const QImage &p : pictures)
        for (const QRect &q : s.edgeRegions) {
            focus::SlantedEdge::Options options;
            // A linear curve needs no conversion, so these edges are measured as in the first
            // pass, without a table.
            options.toLinear = curve.isLinear() ? nullptr : table.data();
            const focus::EdgeReading e =
                focus::SlantedEdge::measure(viewOf(p), regionOf(q), options);
            if (e.valid) {
                readings.push_back(e.mtf50);
                continue;
            }
            ++refused;
            // The failure may be null, and a std::string must not be built from a null pointer.
            const std::string why = e.failure ? e.failure : "";
            // The reasons are recognised by words in the failure text, so rewording them in
            // SlantedEdge changes what is counted here.
            blurred += why.find("blur too wide") != std::string::npos ||
                       why.find("contrast") != std::string::npos;
        }
    if (readings.empty()) {
        // Called blurred when at least half the refusals are due to blur or contrast: 3 of 5 gives
        // 6 >= 5 and passes, 2 of 5 gives 4 >= 5 and does not.
        r.blurred = refused > 0 && 2 * blurred >= refused;
        return r;
    }
    // Only the middle element has to be in place, so a full sort is not needed. With an even
    // number the upper of the two middle readings is taken: of four, the third smallest.
    std::nth_element(readings.begin(), readings.begin() + std::ptrdiff_t(readings.size() / 2),
                     readings.end());
    r.figure = true;
    // A median of 0.102 against a truth of 0.100 gives 0.02, printed as "+2.0 %".
    r.error =
        readings[readings.size() / 2] / SyntheticView::truthMtf50(scene, scene.sheets.first()) - 1;
    return r;
}

std::string cell(const Reading &r)
{
    if (r.figure)
        return (std::abs(r.error) <= 0.02 ? "" : "**") + signedPct(r.error) +
               (std::abs(r.error) <= 0.02 ? "" : "**");
    if (r.blurred)
        return "too blurred";
    if (r.small)
        return "too small";
    if (r.cut)
        return "cut off";
    // Reached with a sheet found when edges were refused mostly for other reasons than blur, or
    // when no region was given and none was counted as small or cut.
    return r.found ? "no edge" : "not found";
}

// Pictures made to trouble the finder beside SyntheticView's wall of mark-like squares:
// chequerboards, noise, and blocks, bars and marks at random.
QImage chequerboard(int cell)
{
    QImage grey(Picture, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        uchar *row = grey.scanLine(y);
        // The parity of cell column plus cell row picks the shade. With cells of 8, x = 7 in the
        // top row is dark (0), x = 8 is light (1), and x = 8, y = 8 is dark again (2).
        for (int x = 0; x < grey.width(); ++x)
            row[x] = ((x / cell + y / cell) & 1) ? 220 : 30;
    }
    return grey;
}

// Kind 0 is noise, any other kind the blocks and marks. The generator is the caller's and moves on
// with each call, so successive pictures differ and the order of calls decides what is drawn.
QImage clutter(std::mt19937 &random, int kind)
{
    std::uniform_real_distribution<double> u(0, 1);
    QImage grey(Picture, QImage::Format_Grayscale8);
    if (kind == 0) { // noise
        for (int y = 0; y < grey.height(); ++y) {
            uchar *row = grey.scanLine(y);
            for (int x = 0; x < grey.width(); ++x)
                row[x] = uchar(random() & 0xff);
        }
        return grey;
    }
    grey.fill(int(30 + 190 * u(random)));
    QPainter p(&grey);
    for (int k = 0; k < 400; ++k) {
        // The product of two draws favours small shapes: sizes run from 4 to just under 204 pixels
        // but average about 54.
        const double size = 4 + 200 * u(random) * u(random), x = u(random) * Picture.width(),
                     y = u(random) * Picture.height();
        const int shade = int(255 * u(random));
        if (k % 3 == 0) {
            // A mark is seven modules wide, drawn as squares of 7, 5 and 3 modules, each over the
            // one before, so the largest must come first. A line through the middle then crosses
            // dark and light as 1:1:3:1:1.
            const double m = size / 7;
            for (const auto &[half, colour] : {std::pair{3.5, 20}, {2.5, 230}, {1.5, 20}})
                p.fillRect(QRectF(x - half * m, y - half * m, 2 * half * m, 2 * half * m),
                           QColor(colour, colour, colour));
        } else {
            // The height is 0.1 to 3.1 times the width, which gives flat bars as well as tall
            // blocks.
            p.fillRect(QRectF(x, y, size, size * (0.1 + 3 * u(random))),
                       QColor(shade, shade, shade));
        }
    }
    return grey;
}

} // namespace

// The goals pointer is written to without a test and must not be null. Each goal is set here
// whatever it held before, and a quick run judges the goals on its smaller set of scenes.
std::string SheetFigures::markdown(bool quick, Goals *goals)
{
    std::ostringstream md;
    const int pictures = quick ? 3 : 5;

    // 1. Blur against framing.
    const std::vector<double> sigmas =
        quick ? std::vector<double>{1, 4, 8, 12} : std::vector<double>{1, 2, 3, 4, 6, 8, 10, 12};
    // The height, as a share of the picture's, at which the page is as wide as the picture: 1920 /
    // 210 * 297 is about 2715 pixels, over 1080 about 2.51.
    const double filling = double(Picture.width()) / 210 * 297 / Picture.height();
    const std::vector<std::pair<double, std::string>> heights{{0.12, "12 %"},
                                                              {0.25, "25 %"},
                                                              {0.35, "35 %"},
                                                              {0.5, "50 %"},
                                                              {0.8, "80 %"},
                                                              {1.0, "100 %"},
                                                              {filling, "width filled (251 %)"}};
    md << "### The blur range and the framing range\n\n"
          "The build's A4 sheet in a 1920 x 1080 picture, its height the share of the picture's "
          "given, turned 1.5 degrees, blurred by a Gaussian of sigma pixels, noise 1 grey level, "
          "video range; found by the finder and measured as the analysis measures it (the tone "
          "curve learnt from the edges, the median over "
       << pictures
       << " pictures' edges), against the blur's MTF50 with the pixels' square. A per cent is "
          "the figure's error (in bold where beyond 2 %); otherwise why there is none.\n\n";
    md << "| sigma (px) |";
    for (const auto &h : heights)
        md << " " << h.second << " |";
    md << "\n|---:|";
    for (std::size_t i = 0; i < heights.size(); ++i)
        md << "---:|";
    md << "\n";
    // The starting values follow from how the goals are judged. One single cell proves the blur
    // range, so it starts false; several cells can each break the framing, so it starts true.
    goals->blurRange = false;
    goals->framing = true;
    for (const double sigma : sigmas) {
        md << "| " << num(sigma, 0) << " |";
        for (const auto &[height, name] : heights) {
            const SyntheticView::Scene scene = sceneOf(height, sigma);
            const Reading r = read(scene, SyntheticView::render(scene, pictures));
            md << " " << cell(r) << " |";
            // Comparing doubles for equality works because sigma and height are the very literals
            // of the lists above. Both sigma lists must keep 1 and 8: without 8 the blur goal
            // could never be met, without 1 the framing goal could never fail.
            if (sigma == 8 && height == 0.5)
                goals->blurRange = r.figure && std::abs(r.error) <= 0.02;
            // Any figure will do here, however large its error. The 12 % height is shown in the
            // table but lies outside the goal.
            if (sigma == 1 && height >= 0.25 && !r.figure)
                goals->framing = false;
        }
        md << "\n";
    }
    {
        // The disc is reported only; no goal depends on it.
        const SyntheticView::Scene scene = sceneOf(0.5, 6, true);
        const Reading r = read(scene, SyntheticView::render(scene, pictures));
        md << "\nA defocused lens's disc of radius 6 pixels at half the height: " << cell(r)
           << ".\n\n";
    }

    // 2. The tone curve.
    md << "### The camera's tone curve\n\n"
          "The sheet at half the height, ink at 4 % and paper at 88 % of white, uneven light "
          "(20 % more to the right), noise 1 grey level, 25 pictures, encoded by the curve given "
          "in video range: the curve found from the edges' symmetry, and the figure's error "
          "through it and without it.\n\n"
          "| camera's curve | sigma (px) | curve found | error | error without it |\n"
          "|---|---:|---|---:|---:|\n";
    goals->toneCurve = true;
    struct Curve
    {
        const char *name;
        SyntheticView::Curve curve;
        double gamma;
    };
    const Curve curves[] = {{"linear", SyntheticView::Curve::Linear, 1},
                            {"gamma 1.8", SyntheticView::Curve::Power, 1.8},
                            {"gamma 2.0", SyntheticView::Curve::Power, 2.0},
                            {"gamma 2.2", SyntheticView::Curve::Power, 2.2},
                            {"gamma 2.4", SyntheticView::Curve::Power, 2.4},
                            {"BT.709", SyntheticView::Curve::Bt709, 2.2}};
    double worstTone = 0;
    for (const Curve &c : curves)
        for (const double sigma : quick ? std::vector<double>{2} : std::vector<double>{1, 2, 4}) {
            SyntheticView::Scene scene = sceneOf(0.5, sigma);
            scene.curve = c.curve;
            scene.gamma = c.gamma;
            scene.lightRight = 0.2;
            const QVector<QImage> shots = SyntheticView::render(scene, quick ? 10 : 25);
            const Reading r = read(scene, shots);
            // Without the curve: the same edges as they are.
            SyntheticView::Scene plain = scene;
            // read does not hand back its regions, so the sheet is found again in the same first
            // picture to measure the same edges.
            const SheetSighting s = SheetFinder(SheetLayout::a4()).find(shots.first());
            std::vector<double> raw;
            for (const QImage &p : shots)
                for (const QRect &q : s.edgeRegions) {
                    // No options are passed, so no curve is undone and the error shows what the
                    // camera's encoding does to the figure.
                    const focus::EdgeReading e = focus::SlantedEdge::measure(
                        focus::GreyView{p.constBits(), p.width(), p.height(),
                                        int(p.bytesPerLine())},
                        focus::Region{q.x(), q.y(), q.width(), q.height()});
                    if (e.valid)
                        raw.push_back(e.mtf50);
                }
            std::nth_element(raw.begin(), raw.begin() + std::ptrdiff_t(raw.size() / 2), raw.end());
            const double without =
                raw.empty()
                    ? 0
                    : raw[raw.size() / 2] / SyntheticView::truthMtf50(plain, plain.sheets.first()) -
                          1;
            md << "| " << c.name << " | " << num(sigma, 0) << " | " << r.curve << " | "
               << (r.figure ? signedPct(r.error) : "none") << " | " << signedPct(without) << " |\n";
            // A scene without a figure counts as an error of 100 %, so a single one fails the
            // goal.
            worstTone = std::max(worstTone, r.figure ? std::abs(r.error) : 1.0);
        }
    goals->toneCurve = worstTone <= 0.015;
    md << "\nLargest error through the curve found: " << num(100 * worstTone, 2) << " %.\n\n";

    // 3. The finder's time.
    md << "### The finder's time over scenes made to trouble it\n\n"
          "One find over a 1920 x 1080 picture, on one core, the slowest of three runs.\n\n"
          "| scene | pictures | slowest ms | median ms | sheets found |\n"
          "|---|---:|---:|---:|---:|\n";
    // Built once outside the timing, so the times cover the find alone.
    const SheetFinder finder(SheetLayout::a4());
    double worstFind = 0;
    // Adds one table row and raises worstFind, which the goal is judged by. The list must not be
    // empty, because its last time is read without a test.
    const auto timeAll = [&](const char *name, const std::vector<QImage> &scenes) {
        std::vector<double> times;
        int found = 0;
        for (const QImage &grey : scenes) {
            double slowest = 0;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer t;
                t.start();
                // find stands left of the && so that it runs in all three rounds; with the
                // operands swapped, the second and third would be skipped. Only the first round
                // adds to the count, which is thus a number of pictures.
                found += finder.find(grey).found && run == 0;
                slowest = std::max(slowest, t.nsecsElapsed() / 1e6);
            }
            times.push_back(slowest);
        }
        std::sort(times.begin(), times.end());
        worstFind = std::max(worstFind, times.back());
        md << "| " << name << " | " << times.size() << " | " << num(times.back(), 1) << " | "
           << num(times[times.size() / 2], 1) << " | " << found << " |\n";
    };
    // 7 modules, 3 gaps and 2 turnings make 42 pictures; a quick run keeps the middle gap only, 14
    // pictures.
    std::vector<QImage> tiles;
    for (const double module : {1.0, 1.5, 2.0, 3.0, 5.0, 8.0, 16.0})
        for (const double gap : {0.5, 1.0, 2.0})
            for (const bool turned : {false, true})
                if (!quick || gap == 1.0)
                    tiles.push_back(SyntheticView::markLikeWall(Picture, module, gap, turned));
    timeAll("finder-mark-like squares tiled, modules 1 to 16 px, turned or not", tiles);
    std::vector<QImage> boards;
    for (const int c : {4, 8, 16, 40, 100})
        boards.push_back(chequerboard(c));
    timeAll("chequerboards, cells 4 to 100 px", boards);
    // The fixed seed gives the same pictures on each run with the same library. Noise and clutter
    // are drawn in turn, so a quick run's two of each are the first two of a full run.
    std::mt19937 random(2027);
    std::vector<QImage> noise, cluttered;
    for (int i = 0; i < (quick ? 2 : 5); ++i) {
        noise.push_back(clutter(random, 0));
        cluttered.push_back(clutter(random, 1));
    }
    timeAll("noise", noise);
    timeAll("blocks, bars and finder marks at random (400 each)", cluttered);
    std::vector<QImage> sheets;
    for (const double height : {0.25, 0.5, 1.0, filling})
        sheets.push_back(SyntheticView::render(sceneOf(height, 2)));
    timeAll("the sheet, a quarter of the height to the width filled", sheets);
    // Judged after the last timeAll, so that every scene above counts.
    goals->finderTime = worstFind <= 100;
    md << "\nSlowest find: " << num(worstFind, 1) << " ms (goal: 100 ms).\n\n";

    // 4. Through encoders.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        md << "(ffmpeg is missing: the encoders' figures are left out.)\n";
        return md.str();
    }
    md << "### Through a camera's encoder\n\n"
          "The sheet at half the height, 50 pictures (2 s at 25 a second) with noise of their "
          "own, through ffmpeg's encoder and decoder (x264 with two B-frames and a key frame a "
          "second, or MJPEG), the Y plane as libvlc hands it on.\n\n"
          "| encoding | sigma (px) | noise | curve found | error |\n|---|---:|---:|---|---:|\n";
    struct Coding
    {
        const char *name;
        VideoRoundTrip::Codec codec;
        int kbps;
        double noise;
    };
    const Coding codings[] = {{"x264, 2 Mbit/s", VideoRoundTrip::Codec::H264, 2000, 3},
                              {"x264, 4 Mbit/s", VideoRoundTrip::Codec::H264, 4000, 1.5},
                              {"x264, 8 Mbit/s", VideoRoundTrip::Codec::H264, 8000, 1.5},
                              {"MJPEG, quality 5", VideoRoundTrip::Codec::Mjpeg, 0, 1.5}};
    for (const Coding &c : codings)
        for (const double sigma :
             quick ? std::vector<double>{2} : std::vector<double>{1.5, 2.5, 4}) {
            SyntheticView::Scene scene = sceneOf(0.5, sigma);
            scene.noise = c.noise;
            // Set before rendering, since the range is part of the pictures that go into the
            // encoder.
            scene.videoRange = false; // the encoder takes full range; the player gives video range
            VideoRoundTrip::Options options;
            options.codec = c.codec;
            options.kilobitsPerSecond = c.kbps;
            const QVector<QImage> decoded =
                VideoRoundTrip::through(SyntheticView::render(scene, quick ? 25 : 50), options);
            // An encoding that gives no pictures back loses its row, and read is kept from taking
            // the first of an empty list.
            if (decoded.isEmpty())
                continue;
            // The truth is that of the scene before encoding, so the error includes what the
            // encoder does to the edges.
            const Reading r = read(scene, decoded);
            md << "| " << c.name << " | " << num(sigma, 1) << " | " << num(c.noise, 1) << " | "
               << r.curve << " | " << cell(r) << " |\n";
        }
    md << "\n";
    return md.str();
}
