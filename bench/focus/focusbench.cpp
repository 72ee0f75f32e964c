// focus-bench: how close the slanted-edge measurement comes to the truth on synthetic edges of
// known Gaussian blur, and how long a 1080p picture's edge regions take; then the whole sheet:
// the blur and framing range found, the tone curve's error, the finder's time over scenes made
// to trouble it, and the figure through encoders (SheetFigures). Prints a Markdown section for
// bench/RESULTS.md (or writes it to --out FILE); exits non-zero if a goal is missed.

#include "sharpnesswindow.h"
#include "sheetfigures.h"
#include "slantededge.h"
#include "syntheticedge.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

using namespace focus;

namespace {

constexpr int across = 100; // a sheet's edge region at 1 m: about 100 x 60 pixels
constexpr int along = 60;

// A reading beside the MTF50 its edge was drawn to have; Tally turns the pair into a relative
// error.
struct Shot
{
    EdgeReading reading;
    double truth = 0;
};

// One edge in a region of its own, at a random sub-pixel place near the region's middle.
Shot shoot(EdgeScene scene, std::uint32_t seed, int wide = across, int tall = along,
           SlantedEdge::Window window = SlantedEdge::Window::FlatTop)
{
    // The seed is altered for the jitter because draw() gets the plain one. Both follow from the
    // same argument, so two calls with equal scene and seed place the edge alike, which the window
    // comparisons in main() rely on.
    std::mt19937 random(seed ^ 0x9e3779b9u);
    // wide is measured across the edge and tall along it, so the two swap for a horizontal edge.
    const int w = scene.vertical ? wide : tall, h = scene.vertical ? tall : wide;
    std::vector<unsigned char> pixels(std::size_t(w) * std::size_t(h));
    const double jitter = std::uniform_real_distribution<double>(-1, 1)(random);
    // The middle of 100 pixels is 49.5, counted from pixel centres. Only the axis across the edge
    // gets the jitter of up to one pixel either way.
    scene.centreX = (w - 1) / 2.0 + (scene.vertical ? jitter : 0);
    scene.centreY = (h - 1) / 2.0 + (scene.vertical ? 0 : jitter);
    SyntheticEdge::draw(pixels.data(), w, Region{0, 0, w, h}, scene, seed);
    Shot shot;
    shot.reading =
        SlantedEdge::measure(GreyView{pixels.data(), w, h, w}, Region{0, 0, w, h}, window);
    // The truth must match the way the edge was drawn: the square aperture's effect depends on the
    // slant as well, while point sampling leaves sigma alone to decide.
    shot.truth = scene.pixelArea ? SyntheticEdge::pixelAreaMtf50(scene.sigma, scene.angle)
                                 : SyntheticEdge::gaussianMtf50(scene.sigma);
    return shot;
}

// A random edge of the kind: slant 2-10 degrees either way, either axis and polarity.
EdgeScene randomScene(double sigma, double noise, std::mt19937 &random, bool pixelArea = false)
{
    // The centre is left unset here: shoot() places it, and the speed section in main() sets its
    // own.
    EdgeScene s;
    s.sigma = sigma;
    s.noise = noise;
    s.angle = std::uniform_real_distribution<double>(2, 10)(random) * (random() & 1 ? 1 : -1);
    s.vertical = random() & 1;
    s.darkFirst = random() & 1;
    s.pixelArea = pixelArea;
    return s;
}

// Running statistics over shots. A refused edge still counts in edges, so it lowers share1() and
// share2(), but it has no error and is absent from bias() and p95(). With 100 edges, 2 refused and
// 97 within 2 %, share2() is 0.97.
struct Tally
{
    int edges = 0, failed = 0, within2 = 0, within1 = 0;
    double sumError = 0;
    std::vector<double> errors;
    void add(const Shot &s)
    {
        ++edges;
        if (!s.reading.valid) {
            ++failed;
            return;
        }
        // Signed and relative: a reading of 0.1015 against a truth of 0.1 gives 0.015, which
        // counts within 2 % but not within 1 %.
        const double e = s.reading.mtf50 / s.truth - 1;
        errors.push_back(e);
        sumError += e;
        within2 += std::abs(e) <= 0.02;
        within1 += std::abs(e) <= 0.01;
    }
    double share2() const { return edges ? double(within2) / edges : 0; }
    double share1() const { return edges ? double(within1) / edges : 0; }
    double bias() const { return errors.empty() ? 0 : sumError / double(errors.size()); }
    double p95() const
    {
        if (errors.empty())
            return 0;
        // Sorts a copy of the magnitudes, so errors keeps its signs and order. The rank is rounded
        // down: 200 errors give 0.95 * 199 = 189.05, so index 189.
        std::vector<double> a;
        for (double e : errors)
            a.push_back(std::abs(e));
        std::sort(a.begin(), a.end());
        return a[std::size_t(0.95 * double(a.size() - 1))];
    }
};

// Takes a fraction, not a percentage: 0.953 becomes "95.3 %".
std::string pct(double share, int digits = 1)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*f %%", digits, 100 * share);
    return b;
}

std::string num(double v, int digits)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// 0.6 to 3.0 in 25 steps, each divided from a whole number, so no rounding builds up and 3.0 is
// not lost at the end. The values also serve as map keys in main(), which needs them identical on
// each pass.
const std::vector<double> &sigmas()
{
    static const std::vector<double> s = [] {
        std::vector<double> v;
        for (int i = 6; i <= 30; ++i)
            v.push_back(i / 10.0);
        return v;
    }();
    return s;
}

// What the figures were taken on, where the system says it.
std::string machine()
{
    // Each part brings its own leading words and is left out when its file can't be read, so the
    // result fits straight after "on one core" even when empty.
    std::string text;
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);)
        if (line.rfind("model name", 0) == 0) {
            text += " of " + line.substr(line.find(':') + 2);
            break;
        }
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    if (load >> one >> five >> fifteen)
        text += ", the machine's load average " + one + " " + five + " " + fifteen;
    return text;
}

} // namespace

// The sections share one running seed and, from the second on, one generator. Adding, removing or
// reordering draws therefore changes the edges of the sections after it. The exit code is 2 for
// bad arguments, 1 for a missed goal or an unwritable report, and 0 otherwise.
int main(int argc, char **argv)
{
    // The sheet is drawn with its text: fonts, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Constructed after the variable is set, since Qt picks its platform plugin here.
    QGuiApplication app(argc, argv);
    std::string outFile;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        // An --out with nothing after it fails this test and ends in the usage message.
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            outFile = argv[++i];
        else if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else {
            std::cerr << "usage: focus-bench [--quick] [--out FILE]\n";
            return 2;
        }
    }
#ifdef __linux__
    { // one core, as the goal says
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            // Takes the first core this process is already allowed to use, as core 0 may be
            // outside its mask. If the mask can't be read or set, the run goes on unpinned.
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set)) {
                    CPU_ZERO(&set);
                    CPU_SET(c, &set);
                    sched_setaffinity(0, sizeof set, &set);
                    break;
                }
        }
    }
#endif
    const auto started = std::chrono::steady_clock::now();
    std::ostringstream md;
    bool goalsMet = true;
    std::uint32_t seed = 1;
    // Scales the samples per section: the first has 25 sigmas x 9 slants x 4 noise levels x 4
    // variants, so 3600 edges with --quick and 14400 without.
    const int repeats = quick ? 1 : 4;

    // 1. Per-edge readings over the grid: every sigma, slant, noise level, axis and polarity.
    std::map<double, Tally> byNoise, bySigmaNoisy;
    Tally all, allHamming;
    const std::vector<double> noises{0, 1, 2, 3};
    for (double sigma : sigmas())
        for (int angle = 2; angle <= 10; ++angle)
            for (double noise : noises)
                for (int variant = 0; variant < 4 * repeats; ++variant) {
                    EdgeScene s;
                    s.sigma = sigma;
                    s.noise = noise;
                    // Bit 0 of variant gives the slant's sign, bit 1 the axis, and variant / 4 the
                    // repeat, which shifts the slant by 0.37 degrees and flips the polarity.
                    // Variant 6 at angle 5 is a vertical edge at +5.37 degrees with darkFirst
                    // false.
                    s.angle = (variant & 1 ? -1 : 1) * (angle + 0.37 * (variant / 4));
                    s.vertical = variant & 2;
                    s.darkFirst = (variant / 4 + angle) & 1;
                    const Shot shot = shoot(s, seed);
                    // The seed advances only after this second call, so both windows measure the
                    // same edge with the same noise.
                    allHamming.add(shoot(s, seed++, across, along, SlantedEdge::Window::Hamming));
                    all.add(shot);
                    byNoise[noise].add(shot);
                    // An exact comparison works because noise comes straight from the list, where
                    // 3 has an exact value.
                    if (noise == 3)
                        bySigmaNoisy[sigma].add(shot);
                }

    // 2. The one-second median: 25 pictures of 12 edges, one window per sigma and noise level.
    std::mt19937 random(20261231);
    int windows = 0, windowsWithin1 = 0;
    double worstWindow = 0;
    std::map<double, double> worstWindowByNoise;
    for (double sigma : sigmas())
        for (double noise : noises) {
            SharpnessWindow window(1.0);
            for (int picture = 0; picture < 25; ++picture) {
                std::vector<EdgeReading> readings;
                for (int e = 0; e < 12; ++e)
                    readings.push_back(shoot(randomScene(sigma, noise, random), seed++).reading);
                // 25 pictures 0.04 s apart run from 0 to 0.96 s, so all of them fall within the
                // one second.
                window.add(picture * 0.04, readings, std::vector<double>(readings.size(), 4.0));
            }
            const Figure f = window.figure();
            // A window without a valid figure counts as an error of 100 %, so it fails the goal
            // and shows up as the worst case instead of vanishing.
            const double error = f.valid ? f.mtf50 / SyntheticEdge::gaussianMtf50(sigma) - 1 : 1;
            ++windows;
            windowsWithin1 += std::abs(error) <= 0.01;
            worstWindow = std::max(worstWindow, std::abs(error));
            worstWindowByNoise[noise] = std::max(worstWindowByNoise[noise], std::abs(error));
        }

    // 3. Drawn with the pixels' square aperture, against the truth that includes it.
    Tally area;
    for (double sigma : sigmas())
        for (int i = 0; i < 24 * repeats; ++i)
            area.add(shoot(randomScene(sigma, (i % 4), random, true), seed++));

    // 4. Slants across the range and beyond, where the method degrades or refuses.
    const std::vector<double> angles{0.3, 0.7,   1.0, 1.5,   2,    3,  5,     7,  10,
                                     12,  14.04, 16,  18.43, 19.5, 22, 26.57, 35, 45};
    // Runs parallel to angles: index a means the same slant in both, here and in the report.
    std::vector<Tally> byAngle(angles.size());
    for (std::size_t a = 0; a < angles.size(); ++a)
        for (double sigma : {0.6, 0.8, 1.0, 1.5, 2.0, 3.0})
            for (int i = 0; i < 8 * repeats; ++i) {
                EdgeScene s;
                s.sigma = sigma;
                // Noise, sign and axis all come from the low two bits of i, so they change
                // together and are not a full grid. An i of 6 gives noise 2, a positive slant, a
                // vertical edge and darkFirst true.
                s.noise = i % 4;
                s.angle = angles[a] * (i & 1 ? -1 : 1);
                s.vertical = i & 2;
                s.darkFirst = i & 4;
                byAngle[a].add(shoot(s, seed++));
            }

    // 5. Region width against the Hamming window's effect on wide blurs.
    const std::vector<int> widths{60, 80, 100, 140};
    std::vector<Tally> byWidth(widths.size()), byWidthHamming(widths.size());
    for (std::size_t w = 0; w < widths.size(); ++w)
        for (int i = 0; i < 40 * repeats; ++i) {
            // One noiseless scene for both windows, with the seed advanced only after the second,
            // so the columns differ by the window alone.
            const EdgeScene s = randomScene(3.0, 0, random);
            byWidth[w].add(shoot(s, seed, widths[w], along));
            byWidthHamming[w].add(shoot(s, seed++, widths[w], along, SlantedEdge::Window::Hamming));
        }

    // 5b. Blurs wider than the goal's range, as a camera far out of focus shows them.
    const std::vector<double> wide{3.5, 4, 5, 6};
    std::vector<Tally> byWide(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i)
        for (int j = 0; j < 40 * repeats; ++j)
            byWide[i].add(shoot(randomScene(wide[i], j % 4, random), seed++));

    // 6. Speed: a 1080p picture with 16 edge regions of about 100 x 60 pixels, as a sheet at 1 m.
    const int W = 1920, H = 1080;
    // Plain mid-grey; the edge regions are drawn over it.
    std::vector<unsigned char> frame(std::size_t(W) * H, 128);
    std::vector<Region> regions;
    for (int i = 0; i < 16; ++i) {
        const bool vertical = i % 2 == 0;
        // A grid of four by four, stepping 400 across and 220 down, so regions of at most 100
        // pixels a side can't overlap. Region 5 starts at 600, 370 and is 60 wide and 100 tall for
        // its horizontal edge. The last one ends at 1460, 910, inside the picture.
        const Region r{200 + (i % 4) * 400, 150 + (i / 4) * 220, vertical ? across : along,
                       vertical ? along : across};
        EdgeScene s = randomScene(1.0 + 0.1 * i, 2, random);
        // Replaces the random axis, which would otherwise not fit the region's shape.
        s.vertical = vertical;
        s.centreX = r.x + (r.width - 1) / 2.0;
        s.centreY = r.y + (r.height - 1) / 2.0;
        SyntheticEdge::draw(frame.data(), W, r, s, seed++);
        regions.push_back(r);
    }
    const GreyView view{frame.data(), W, H, W};
    std::vector<double> times;
    int validRegions = 0;
    const int pictures = quick ? 100 : 1000;
    for (int p = 0; p < pictures; ++p) {
        // Only the measuring is timed; the picture was drawn beforehand and is the same in each
        // pass, so the count from the last pass stands for all.
        const auto t0 = std::chrono::steady_clock::now();
        int valid = 0;
        for (const Region &r : regions)
            valid += SlantedEdge::measure(view, r).valid;
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        validRegions = valid;
    }
    std::sort(times.begin(), times.end());
    // For 1000 pictures this is index 500, the upper of the two middle times; the 99th percentile
    // below is index 989, from 989.01 rounded down.
    const double median = times[times.size() / 2];
    const double p99 = times[std::size_t(0.99 * double(times.size() - 1))];

    // The report.
    const bool perEdge = all.share2() >= 0.95;
    // No window may miss: a single one beyond 1 % fails this goal, whereas the per-edge goal
    // allows 5 % of edges to be off or refused.
    const bool medianGoal = windowsWithin1 == windows;
    const bool speed = median <= 10;
    goalsMet = perEdge && medianGoal && speed;
    md << "## Focus measurement: slanted edges of known blur (focus-bench)\n\n";
    md << "Synthetic edges, each in a region of " << across << " x " << along
       << " pixels (across x along the edge), drawn exactly: each pixel is a Gaussian-blurred "
          "step's value at its centre (point sampling, so the MTF is the Gaussian's alone and "
          "the truth is MTF50 = sqrt(ln 2 / 2) / (pi sigma)), plus seeded Gaussian noise, "
          "rounded to 8 bits, grey levels 50 and 200. Sigma 0.6 to 3.0 pixels in steps of 0.1.\n\n";
    md << "| Figure | ours | goal |\n|---|---:|---:|\n";
    md << "| per-edge MTF50 within 2 % of the truth (" << all.edges
       << " edges: slants 2-10 degrees, both axes and polarities, noise 0-3 grey levels) | "
       << pct(all.share2()) << " | 95 % |\n";
    md << "| per-edge MTF50 within 1 % | " << pct(all.share1()) << " | - |\n";
    md << "| the same edges with ISO's Hamming window across the whole profile: within 2 % | "
       << pct(allHamming.share2()) << " | - |\n";
    md << "| 95th percentile of the per-edge error | " << pct(all.p95(), 2) << " | - |\n";
    md << "| edges refused | " << all.failed << " | 0 |\n";
    md << "| one-second median (25 pictures x 12 edges) within 1 %: windows | " << windowsWithin1
       << " of " << windows << " | all |\n";
    md << "| one-second median: largest error | " << pct(worstWindow, 2) << " | 1 % |\n";
    md << "| drawn with the pixels' square aperture, truth including it: within 2 % (" << area.edges
       << " edges) | " << pct(area.share2()) << " | - |\n";
    md << "| 1080p picture, 16 regions of about 100 x 60: median time on one core | "
       << num(median, 2) << " ms | 10 ms |\n";
    md << "| the same, 99th percentile of " << pictures << " pictures | " << num(p99, 2)
       << " ms | - |\n\n";
    md << "For comparison: the best open implementation reaches 95 % of per-edge readings within "
          "2 % on such edges.\n\n";
    md << "By noise (all sigmas and slants):\n\n| noise (grey levels) | within 2 % | within 1 % | "
          "mean error | worst one-second median |\n|---:|---:|---:|---:|---:|\n";
    // std::map iterates in key order, so the rows rise with the noise. The lookup of the worst
    // window works because both maps were filled with keys from the same list.
    for (auto &[noise, t] : byNoise)
        md << "| " << noise << " | " << pct(t.share2()) << " | " << pct(t.share1()) << " | "
           << pct(t.bias(), 2) << " | " << pct(worstWindowByNoise[noise], 2) << " |\n";
    md << "\nBy sigma at noise 3 (the hardest case), every 0.4 pixel:\n\n| sigma (pixels) | truth "
          "(cycles/pixel) | within 2 % | mean error |\n|---:|---:|---:|---:|\n";
    for (auto &[sigma, t] : bySigmaNoisy) {
        // Rounded back to whole tenths, because a product such as 1.1 * 10 need not be exact and a
        // plain cast could land one too low. The rows kept are 0.6, 1.0, 1.4 and so on up to 3.0.
        const int tenth = int(std::lround(sigma * 10));
        if ((tenth - 6) % 4 != 0 && tenth != 30)
            continue;
        md << "| " << num(sigma, 1) << " | " << num(SyntheticEdge::gaussianMtf50(sigma), 4) << " | "
           << pct(t.share2()) << " | " << pct(t.bias(), 2) << " |\n";
    }
    md << "\nBy slant (sigma 0.6-3, noise 0-3): where the method degrades and where it "
          "refuses:\n\n| slant (degrees) | within 2 % | mean error | refused |\n"
          "|---:|---:|---:|---:|\n";
    // The mean error covers valid readings only and prints as 0 when there are none, so it has to
    // be read beside the refused column.
    for (std::size_t a = 0; a < angles.size(); ++a)
        md << "| " << angles[a] << " | " << pct(byAngle[a].share2()) << " | "
           << pct(byAngle[a].bias(), 2) << " | " << byAngle[a].failed << " of " << byAngle[a].edges
           << " |\n";
    md << "\nRegion width across the edge at sigma 3, noise 0 (ISO's Hamming window lowers the "
          "widest blur's tails):\n\n| width (pixels) | mean error | within 2 % | mean error, "
          "Hamming | within 2 %, Hamming |\n|---:|---:|---:|---:|---:|\n";
    for (std::size_t w = 0; w < widths.size(); ++w)
        md << "| " << widths[w] << " | " << pct(byWidth[w].bias(), 2) << " | "
           << pct(byWidth[w].share2()) << " | " << pct(byWidthHamming[w].bias(), 2) << " | "
           << pct(byWidthHamming[w].share2()) << " |\n";
    md << "\nBlurs wider than the goal's range (noise 0-3, slants 2-10 degrees), in the same "
          "regions:\n\n| sigma (pixels) | truth (cycles/pixel) | within 2 % | mean error | "
          "refused |\n|---:|---:|---:|---:|---:|\n";
    for (std::size_t i = 0; i < wide.size(); ++i)
        md << "| " << num(wide[i], 1) << " | " << num(SyntheticEdge::gaussianMtf50(wide[i]), 4)
           << " | " << pct(byWide[i].share2()) << " | " << pct(byWide[i].bias(), 2) << " | "
           << byWide[i].failed << " of " << byWide[i].edges << " |\n";
    md << "\n## The whole sheet, as Focus Check measures it (focus-bench)\n\n";
    SheetFigures::Goals sheet;
    // Fills sheet through the pointer as well as returning the text, so it must run before the
    // goals are combined below.
    md << SheetFigures::markdown(quick, &sheet);
    goalsMet = goalsMet && sheet.blurRange && sheet.framing && sheet.toneCurve && sheet.finderTime;
    // Read after the sheet's figures, so the time reported includes them.
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    md << "\n"
       << validRegions << " of 16 regions of the 1080p picture read valid. The run took "
       << num(took, 0) << " s" << (quick ? " (--quick)" : "") << " on one core" << machine()
       << ". Command, from the build folder: `./bench/focus/focus-bench --out results.md`.\n";

    // The report goes out before the goals are judged, so a run that misses one still leaves its
    // figures behind.
    if (outFile.empty()) {
        std::cout << md.str();
    } else {
        std::ofstream out(outFile);
        out << md.str();
        if (!out) {
            std::cerr << "focus-bench: cannot write " << outFile << "\n";
            return 1;
        }
    }
    if (!goalsMet) {
        // Sent to stderr, so a report piped from stdout stays pure Markdown.
        std::cerr << "focus-bench: a goal was missed (per-edge " << pct(all.share2())
                  << ", one-second medians within 1 %: " << windowsWithin1 << " of " << windows
                  << ", median time " << num(median, 2) << " ms; sigma 8 at half the height "
                  << (sheet.blurRange ? "met" : "missed") << ", framing "
                  << (sheet.framing ? "met" : "missed") << ", tone curve "
                  << (sheet.toneCurve ? "met" : "missed") << ", finder's time "
                  << (sheet.finderTime ? "met" : "missed") << ")\n";
        return 1;
    }
    return 0;
}
