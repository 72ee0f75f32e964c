// Measures quillmera-recal against the players an operator might use instead, on one camera-sim
// stream under the X server in DISPLAY; bench/run starts it and writes RESULTS.md from its output.
//   quillmera-bench --build DIR --out DIR [--address A] [--sessions N] [--trials N]
//                   [--preview-seconds S] [--no-keeper] [--peers playbin,ffplay,ffplay-ll]
//                   [--ours-env NAME=VALUE]... [--camera-like] [--windows DIR]
// Each session starts the program, connects it while the peers start on the same stream, presses
// the zoom buttons, and then lets everything preview for a while, all side by side. With
// --windows, "ours" is the Windows program of that build folder under Wine, in a Wine prefix
// made once for the run; camera-sim still comes from --build.
#include "childprocess.h"
#include "clock.h"
#include "colourpatches.h"
#include "procusage.h"
#include "viewprobe.h"
#include "xscreen.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char MainTitle[] = "Quillmera Camera Focus Recalibration Tool";
const char ToolTitle[] = "Tool Box";
constexpr uint32_t FieldColour = 0x111111;  // the address field's face
constexpr uint32_t ButtonColour = 0x808080; // a button's face
constexpr double Missing = NAN;

struct Options
{
    std::string build, out, address = "127.0.60.1";
    int sessions = 5, trials = 4;
    double previewSeconds = 30;
    bool keeper = true;
    std::string peers = "playbin,ffplay,ffplay-ll";
    std::vector<std::string> oursEnv; // for experiments: NAME=VALUE for the program only
    std::string windows;              // a Windows build folder: the program runs under Wine
    // A stream as most cameras send it: a key frame every 2 s and none made for a new viewer.
    bool cameraLike = false;
    double keyIntervalMs() const { return cameraLike ? 2000 : 1000; }
};

// Where each window goes: the peers at their natural 1280 x 720, the program below them.
struct Layout
{
    static constexpr int PeerY = 0, PeerW = 1280, PeerH = 720, Gap = 10;
    static constexpr int MainX = 0, MainY = 740, ToolX = 500, ToolY = 740;
    static int peerX(int slot) { return slot * (PeerW + Gap); }
};

struct Peer
{
    std::string label, key;
    std::vector<std::string> argv;
    int slot;
};

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "quillmera-bench: %s\n", what.c_str());
    std::exit(1);
}

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fputs("bench: ", stdout);
    std::vprintf(fmt, ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    va_end(ap);
}

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty())
        return Missing;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Samples of one figure for one viewer.
class Samples
{
public:
    void add(const std::string &figure, const std::string &viewer, double value)
    {
        m_values[{figure, viewer}].push_back(value);
    }
    std::vector<double> values(const std::string &figure, const std::string &viewer) const
    {
        const auto it = m_values.find({figure, viewer});
        return it == m_values.end() ? std::vector<double>() : it->second;
    }
    double median(const std::string &figure, const std::string &viewer) const
    {
        return ::median(values(figure, viewer));
    }
    void write(const std::string &path) const
    {
        std::ofstream out(path);
        out << "figure\tviewer\tsamples\n";
        for (const auto &[key, values] : m_values) {
            out << key.first << '\t' << key.second;
            for (const double v : values)
                out << '\t' << v;
            out << '\n';
        }
    }

private:
    std::map<std::pair<std::string, std::string>, std::vector<double>> m_values;
};

std::vector<Peer> allPeers(const std::string &url)
{
    auto ffplay = [&](const std::string &title, int slot, std::vector<std::string> extra) {
        std::vector<std::string> argv = {"ffplay",
                                         "-hide_banner",
                                         "-loglevel",
                                         "warning",
                                         "-nostats",
                                         "-window_title",
                                         title,
                                         "-left",
                                         std::to_string(Layout::peerX(slot)),
                                         "-top",
                                         std::to_string(Layout::PeerY)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        return argv;
    };
    return {
        // No window manager: playbin's X sink opens its window at the screen's top left.
        {"playbin", "playbin", {"gst-launch-1.0", "-q", "playbin", "uri=" + url}, 0},
        {"ffplay", "ffplay", ffplay("ffplay", 1, {}), 1},
        {"ffplay low-latency", "ffplay-ll",
         ffplay("ffplay low-latency", 2,
                {"-fflags", "nobuffer", "-flags", "low_delay", "-framedrop"}),
         2},
    };
}

struct Viewer
{
    std::string key;
    ChildProcess *process;
    ViewProbe probe;
    double startedAt; // when its "connect" happened
    // A peer's window: its title, and its slot, where the helper puts it if a window manager
    // placed it elsewhere; empty for ours, which is placed before it connects.
    std::string title;
    int slot = -1;
    int settled = 0; // rounds its window has been found where its probe looks
    bool moved = false;
};

// A peer's window where it belongs, and its probe on the window's picture: without a window
// manager the peers open where they are told, and this finds them there at once; a window
// manager may place them anywhere and frames them. Done until each window has held still.
void placePeers(XScreen &screen, std::vector<Viewer> &viewers)
{
    for (Viewer &v : viewers) {
        if (v.slot < 0 || v.settled >= 3)
            continue;
        const Window w = screen.find(v.title);
        XScreen::Rect r;
        if (!w || !screen.geometry(w, &r))
            continue;
        const XScreen::Rect &seen = v.probe.window();
        if (r.x == seen.x && r.y == seen.y && r.w == seen.w && r.h == seen.h) {
            ++v.settled;
            continue;
        }
        v.settled = 0;
        if (!v.moved && (r.x < Layout::peerX(v.slot) || r.x > Layout::peerX(v.slot) + 40 ||
                         r.y > Layout::PeerY + 60)) {
            screen.move(w, Layout::peerX(v.slot), Layout::PeerY);
            v.moved = true;
        }
        v.probe.setWindow(r);
    }
}

// How long one look at every viewer's bands takes: the resolution of the times below.
double pollRoundsMs = 0;
long pollRounds = 0;

// Polls every viewer's bands until `shows` holds for each, or timeoutMs; the time each first
// held (ms on the clock), NaN where it never did. `done` can end the wait early.
std::vector<double> watch(XScreen &screen, std::vector<Viewer> &viewers,
                          bool (ViewProbe::*shows)() const, bool wanted, double timeoutMs)
{
    std::vector<double> at(viewers.size(), Missing);
    const double deadline = nowMs() + timeoutMs;
    size_t left = viewers.size();
    while (left > 0 && nowMs() < deadline) {
        const double roundStart = nowMs();
        placePeers(screen, viewers);
        for (size_t i = 0; i < viewers.size(); ++i) {
            if (!std::isnan(at[i]))
                continue;
            const double t = nowMs();
            if (viewers[i].probe.read(screen) && (viewers[i].probe.*shows)() == wanted) {
                at[i] = t;
                --left;
            }
        }
        pollRoundsMs += nowMs() - roundStart;
        ++pollRounds;
        sleepMs(0.5);
    }
    return at;
}

// The tool box's controls, found by their faces: the address field, then the buttons top to
// bottom (Connect; home, zoom in, zoom out; Calibration Sheet; Calibrate; Disconnect).
struct Controls
{
    XScreen::Rect field, connect, home, plus, minus;
    bool found = false;
};

Controls locate(XScreen &screen, Window toolBox)
{
    Controls c;
    XScreen::Rect box;
    std::vector<uint32_t> pixels;
    if (!screen.geometry(toolBox, &box) || !screen.grab(box, &pixels))
        return c;
    const auto fields = ColourPatches::find(pixels, box.w, box.h, FieldColour);
    const auto buttons = ColourPatches::find(pixels, box.w, box.h, ButtonColour);
    if (fields.empty() || buttons.size() < 4)
        return c;
    auto onScreen = [&](XScreen::Rect r) {
        r.x += box.x;
        r.y += box.y;
        return r;
    };
    c.field = onScreen(fields.front());
    c.connect = onScreen(buttons[0]);
    // The picture buttons: the first row of three below Connect.
    for (size_t i = 1; i + 2 < buttons.size(); ++i) {
        const int y = buttons[i].y + buttons[i].h / 2;
        if (std::abs(buttons[i + 1].y + buttons[i + 1].h / 2 - y) < 4 &&
            std::abs(buttons[i + 2].y + buttons[i + 2].h / 2 - y) < 4) {
            c.home = onScreen(buttons[i]);
            c.plus = onScreen(buttons[i + 1]);
            c.minus = onScreen(buttons[i + 2]);
            c.found = true;
            break;
        }
    }
    return c;
}

int centreX(const XScreen::Rect &r)
{
    return r.x + r.w / 2;
}
int centreY(const XScreen::Rect &r)
{
    return r.y + r.h / 2;
}

std::vector<Peer> peers(const std::string &url, const std::string &chosen)
{
    std::vector<Peer> result;
    for (const Peer &peer : allPeers(url))
        if (("," + chosen + ",").find("," + peer.key + ",") != std::string::npos)
            result.push_back(peer);
    return result;
}

class Bench
{
public:
    explicit Bench(Options options)
        : m_opt(std::move(options))
        , m_url("rtsp://" + m_opt.address + "/1")
    {
    }

    void run();

private:
    void startCamera();
    void prepareWine();
    std::vector<std::string> wineEnvironment() const;
    void wineStep(std::vector<std::string> argv, const std::string &name);
    void session(int number);
    void zoomTrials(int session, std::vector<Viewer> &viewers, const Controls &controls);
    void homeClicks(const Controls &controls);
    void preview(std::vector<Viewer> &viewers);
    void report();
    void parkPointer() { m_screen.pointerTo(m_screen.screen().w - 10, m_screen.screen().h - 10); }
    std::string log(const std::string &name) const { return m_opt.out + "/" + name + ".log"; }

    Options m_opt;
    std::string m_url;
    XScreen m_screen;
    std::unique_ptr<ChildProcess> m_sim, m_keeper;
    std::string m_winePrefix;
    Samples m_samples;
    std::vector<std::string> m_commands;
    unsigned m_random = 12345;
};

void Bench::startCamera()
{
    std::vector<std::string> argv{m_opt.build + "/camera-sim",
                                  "--address",
                                  m_opt.address,
                                  "--size",
                                  "1280x720",
                                  "--fps",
                                  "25"};
    if (m_opt.cameraLike)
        argv.insert(argv.end(), {"--gop", "2", "--no-key-on-play"});
    m_sim = std::make_unique<ChildProcess>(argv, log("camera-sim"), true);
    std::string error;
    if (!m_sim->start(&error))
        fail("camera-sim: " + error);
    ChildProcess::Line line;
    if (!m_sim->waitForLine(std::regex("^READY"), 0, 10000, &line))
        fail("camera-sim did not report READY within 10 s (see " + log("camera-sim") + ")");
    m_commands.push_back(m_sim->commandLine());
    note("%s", line.text.c_str());
    if (m_opt.keeper) {
        // A camera encodes whether anyone watches or not; camera-sim starts its encoder for the
        // first client. This client keeps it running, so no viewer pays for that start.
        m_keeper = std::make_unique<ChildProcess>(
            std::vector<std::string>{"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport",
                                     "tcp", "-i", m_url, "-map", "0", "-c", "copy", "-f", "null",
                                     "-"},
            log("keeper"), false);
        if (!m_keeper->start(&error))
            fail("ffmpeg: " + error);
        m_commands.push_back(m_keeper->commandLine() + "   (keeps the camera's encoder running)");
        sleepMs(2000);
    }
}

std::vector<std::string> Bench::wineEnvironment() const
{
    return {"WINEPREFIX=" + m_winePrefix, "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"};
}

// A Wine tool run in the run's prefix, to its end.
void Bench::wineStep(std::vector<std::string> argv, const std::string &name)
{
    ChildProcess step(argv, log("wine-" + name), false);
    step.setEnvironment(wineEnvironment());
    std::string error;
    if (!step.start(&error))
        fail(argv[0] + ": " + error);
    const double deadline = nowMs() + 300000;
    while (step.running() && nowMs() < deadline)
        sleepMs(100);
    if (step.running())
        fail(argv[0] + " did not end within 300 s");
}

// One Wine prefix for the run, booted before the first session so that start-up is the
// program's own, as on a desktop where Wine already runs.
void Bench::prepareWine()
{
    m_winePrefix = m_opt.out + "/wine-prefix";
    wineStep({"wineboot", "-i"}, "boot");
    wineStep({"wineserver", "-w"}, "settle");
    m_commands.push_back("WINEPREFIX=OUT/wine-prefix wineboot -i   (once, before the sessions)");
}

void Bench::session(int number)
{
    note("session %d of %d", number, m_opt.sessions);
    // 1. Start-up: process start to both windows mapped, then the resident memory when idle.
    m_screen.watchMaps();
    const bool wine = !m_opt.windows.empty();
    std::vector<std::string> env = m_opt.oursEnv;
    if (wine)
        for (const std::string &assignment : wineEnvironment())
            env.push_back(assignment);
    ChildProcess ours(wine
                          ? std::vector<std::string>{"wine", m_opt.windows + "/quillmera-recal.exe"}
                          : std::vector<std::string>{m_opt.build + "/quillmera-recal"},
                      log("quillmera-recal-" + std::to_string(number)), false,
                      wine ? m_opt.windows : m_opt.build);
    ours.setEnvironment(env);
    std::string error;
    if (!ours.start(&error))
        fail("quillmera-recal: " + error);
    if (number == 1)
        m_commands.push_back("cd " + (wine ? m_opt.windows : m_opt.build) + " && " +
                             (wine ? "WINEPREFIX=OUT/wine-prefix " : "") + ours.commandLine());
    double mainAt = -1, toolAt = -1;
    const double deadline = nowMs() + 20000;
    while ((mainAt < 0 || toolAt < 0) && nowMs() < deadline) {
        m_screen.pumpEvents(2);
        if (mainAt < 0)
            mainAt = m_screen.mappedAt(MainTitle);
        if (toolAt < 0)
            toolAt = m_screen.mappedAt(ToolTitle);
    }
    if (mainAt < 0 || toolAt < 0)
        fail("the program's windows were not both mapped within 20 s");
    m_samples.add("startup_ms", "ours", std::max(mainAt, toolAt) - ours.startedAt());
    const Window main = m_screen.find(MainTitle), tools = m_screen.find(ToolTitle);
    m_screen.move(main, Layout::MainX, Layout::MainY);
    m_screen.move(tools, Layout::ToolX, Layout::ToolY);
    parkPointer();
    sleepMs(3000);
    m_samples.add("idle_rss_mib", "ours", ProcUsage::rssKiB(ours.pid()) / 1024.0);

    // 2. Connect -> first picture, the peers started at the same moment on the same stream.
    Controls controls = locate(m_screen, tools);
    if (controls.field.w == 0)
        fail("cannot find the address field and Connect in the tool box");
    m_screen.focus(tools);
    m_screen.click(centreX(controls.field), centreY(controls.field));
    m_screen.type(m_opt.address);
    m_screen.pointerTo(centreX(controls.connect), centreY(controls.connect));
    // A camera that sends its key frames on its own schedule only makes the first picture wait
    // for the next one. Sessions last about the same, so every session would connect at the
    // same point of that interval; spread the connects evenly over it instead.
    sleepMs(100 + m_opt.keyIntervalMs() * (number - 0.5) / m_opt.sessions);
    m_screen.button(true);
    sleepMs(30);
    // Connect acts on the release, as a click does.
    const double connectAt = m_screen.button(false);
    m_screen.sync();

    XScreen::Rect mainRect;
    m_screen.geometry(main, &mainRect);
    std::vector<std::unique_ptr<ChildProcess>> peerProcesses;
    std::vector<Viewer> viewers;
    viewers.push_back({"ours", &ours, ViewProbe("ours", mainRect), connectAt, "", -1});
    for (const Peer &peer : peers(m_url, m_opt.peers)) {
        peerProcesses.push_back(std::make_unique<ChildProcess>(
            peer.argv, log(peer.key + "-" + std::to_string(number)), false));
        if (!peerProcesses.back()->start(&error))
            fail(peer.label + ": " + error);
        if (number == 1)
            m_commands.push_back(peerProcesses.back()->commandLine());
        viewers.push_back({peer.key, peerProcesses.back().get(),
                           ViewProbe(peer.key, {Layout::peerX(peer.slot), Layout::PeerY,
                                                Layout::PeerW, Layout::PeerH}),
                           peerProcesses.back()->startedAt(),
                           peer.key == "playbin" ? "gst-launch-1.0" : peer.label, peer.slot});
    }
    parkPointer();
    const std::vector<double> first =
        watch(m_screen, viewers, &ViewProbe::showsPicture, true, 15000);
    for (size_t i = 0; i < viewers.size(); ++i) {
        m_samples.add("first_picture_ms", viewers[i].key, first[i] - viewers[i].startedAt);
        if (std::isnan(first[i]))
            note("  %s: no picture within 15 s", viewers[i].key.c_str());
    }
    // Each peer's window where its probe looks, so the bands read its picture: a window
    // manager may still be placing one that showed its first picture.
    for (int round = 0; round < 200; ++round) {
        placePeers(m_screen, viewers);
        if (std::all_of(viewers.begin(), viewers.end(),
                        [](const Viewer &v) { return v.slot < 0 || v.settled >= 3; }))
            break;
        sleepMs(5);
    }
    for (const Viewer &v : viewers) {
        if (v.slot < 0)
            continue;
        XScreen::Rect r;
        const Window w = m_screen.find(v.title);
        const XScreen::Rect &p = v.probe.window();
        if (!w || !m_screen.geometry(w, &r) || r.x != p.x || r.y != p.y || r.w != Layout::PeerW ||
            r.h != Layout::PeerH)
            note("  warning: %s's window is not at %d,%d %dx%d (found %s %d,%d %dx%d)",
                 v.title.c_str(), p.x, p.y, Layout::PeerW, Layout::PeerH, w ? "at" : "none", r.x,
                 r.y, r.w, r.h);
    }
    sleepMs(1500);

    // 3 and 4. Button press -> its frame at the camera; zoom press -> visible change.
    controls = locate(m_screen, tools);
    if (!controls.found)
        fail("cannot find the zoom buttons in the tool box");
    if (number == 1)
        note("  zoom in at %d,%d, zoom out at %d,%d, home at %d,%d", centreX(controls.plus),
             centreY(controls.plus), centreX(controls.minus), centreY(controls.minus),
             centreX(controls.home), centreY(controls.home));
    zoomTrials(number, viewers, controls);
    homeClicks(controls);

    // 5. CPU and resident memory while previewing.
    preview(viewers);

    for (auto &p : peerProcesses)
        p->stop();
    ours.stop();
    // The next session must find its own windows: under Wine the program's go a moment after
    // its process.
    const double gone = nowMs() + 10000;
    while ((m_screen.find(MainTitle) || m_screen.find(ToolTitle)) && nowMs() < gone)
        sleepMs(50);
    sleepMs(1000);
}

void Bench::zoomTrials(int session, std::vector<Viewer> &viewers, const Controls &controls)
{
    for (int trial = 0; trial < m_opt.trials; ++trial) {
        const bool in = trial % 2 == 0;
        const XScreen::Rect &button = in ? controls.plus : controls.minus;
        // Settled: no frame in any picture.
        const std::vector<double> calm =
            watch(m_screen, viewers, &ViewProbe::showsZoomFrame, false, 5000);
        for (size_t i = 0; i < viewers.size(); ++i)
            if (std::isnan(calm[i]))
                note("  %s still shows the zoom frame before trial %d", viewers[i].key.c_str(),
                     trial + 1);
        m_screen.pointerTo(centreX(button), centreY(button));
        // Not in step with the camera's 40 ms frames.
        m_random = m_random * 1103515245u + 12345u;
        sleepMs(100 + (m_random >> 16) % 200);
        const size_t mark = m_sim->lineCount();
        const double pressAt = m_screen.button(true);
        ChildProcess::Line chunk;
        const bool arrived = m_sim->waitForLine(
            std::regex(in ? "^chunk [0-9]+ 81 01 04 07 23 FF" : "^chunk [0-9]+ 81 01 04 07 33 FF"),
            mark, 2000, &chunk);
        const double commandAt = arrived ? chunk.at : Missing;
        if (!arrived)
            note("  the zoom command did not reach the camera within 2 s");
        const std::vector<double> seen =
            watch(m_screen, viewers, &ViewProbe::showsZoomFrame, true, 6000);
        m_screen.button(false);
        m_screen.sync();

        m_samples.add("press_to_camera_ms", "ours", commandAt - pressAt);
        std::string line;
        for (size_t i = 0; i < viewers.size(); ++i) {
            const double from = viewers[i].key == "ours" ? pressAt : commandAt;
            m_samples.add("zoom_visible_ms", viewers[i].key, seen[i] - from);
            if (viewers[i].key == "ours")
                m_samples.add("zoom_visible_from_camera_ms", "ours", seen[i] - commandAt);
            char part[96];
            std::snprintf(part, sizeof part, " %s %.0f", viewers[i].key.c_str(), seen[i] - from);
            line += part;
        }
        note("  session %d zoom %s: press->camera %.1f ms, visible:%s", session, in ? "in" : "out",
             commandAt - pressAt, line.c_str());
        m_screen.pointerTo(centreX(button) + button.w, centreY(button) + button.h * 2);
    }
}

void Bench::homeClicks(const Controls &controls)
{
    // Home acts on the release of the button.
    for (int i = 0; i < 2; ++i) {
        m_screen.pointerTo(centreX(controls.home), centreY(controls.home));
        sleepMs(80);
        m_screen.button(true);
        sleepMs(40);
        const size_t mark = m_sim->lineCount();
        const double releaseAt = m_screen.button(false);
        ChildProcess::Line chunk;
        if (m_sim->waitForLine(std::regex("^chunk [0-9]+ 81 01 06 04 FF"), mark, 2000, &chunk))
            m_samples.add("home_click_to_camera_ms", "ours", chunk.at - releaseAt);
        else
            m_samples.add("home_click_to_camera_ms", "ours", Missing);
        sleepMs(200);
    }
    parkPointer();
}

void Bench::preview(std::vector<Viewer> &viewers)
{
    // Settle after the presses, then measure with nothing else of the benchmark running.
    sleepMs(2000);
    std::vector<double> cpu0, rssSum(viewers.size(), 0);
    for (Viewer &v : viewers)
        cpu0.push_back(ProcUsage::cpuSeconds(v.process->pid()));
    const double simCpu0 = ProcUsage::cpuSeconds(m_sim->pid());
    const double t0 = nowMs();
    int samples = 0;
    while (nowMs() - t0 < m_opt.previewSeconds * 1000) {
        sleepMs(std::min(1000.0, m_opt.previewSeconds * 1000 - (nowMs() - t0)));
        for (size_t i = 0; i < viewers.size(); ++i)
            rssSum[i] += ProcUsage::rssKiB(viewers[i].process->pid()) / 1024.0;
        ++samples;
    }
    const double wall = (nowMs() - t0) / 1000;
    for (size_t i = 0; i < viewers.size(); ++i) {
        const double cpu = ProcUsage::cpuSeconds(viewers[i].process->pid()) - cpu0[i];
        m_samples.add("preview_cpu_percent", viewers[i].key, 100 * cpu / wall);
        m_samples.add("preview_rss_mib", viewers[i].key, rssSum[i] / std::max(1, samples));
        if (!viewers[i].process->running())
            note("  %s ended during the preview", viewers[i].key.c_str());
    }
    m_samples.add("preview_cpu_percent", "camera-sim",
                  100 * (ProcUsage::cpuSeconds(m_sim->pid()) - simCpu0) / wall);
}

std::string format(double v, int decimals)
{
    if (std::isnan(v))
        return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

void Bench::report()
{
    m_samples.write(m_opt.out + "/samples.tsv");
    const std::vector<std::string> peerKeys = {"ffplay", "ffplay-ll", "playbin"};
    const std::string cpuName =
        "5. CPU while previewing " + format(m_opt.previewSeconds, 0) + " s (% of one core)";
    struct Row
    {
        const char *figure, *name;
        int decimals;
        bool peers;
    };
    const Row rows[] = {
        {"startup_ms", "1. start-up: process start to both windows mapped (ms)", 0, false},
        {"idle_rss_mib", "1. resident memory when idle (MiB)", 1, false},
        {"first_picture_ms", "2. Connect to first picture (ms)", 0, true},
        {"press_to_camera_ms", "3. zoom button press to its frame at the camera (ms)", 2, false},
        {"home_click_to_camera_ms",
         "3. home button click (release) to its frame at the camera (ms)", 2, false},
        {"zoom_visible_ms", "4. zoom press to visible change (ms)", 0, true},
        {"preview_cpu_percent", cpuName.c_str(), 1, true},
        {"preview_rss_mib", "5. resident memory while previewing (MiB)", 1, true},
    };
    std::ostringstream md;
    md << "| Figure | ours | ffplay | ffplay low-latency | playbin | ours/ffplay | "
          "ours/ffplay low-latency | ours/playbin |\n";
    md << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Row &row : rows) {
        const double ours = m_samples.median(row.figure, "ours");
        md << "| " << row.name << " | " << format(ours, row.decimals);
        std::string ratios;
        for (const std::string &peer : peerKeys) {
            const double theirs = row.peers ? m_samples.median(row.figure, peer) : Missing;
            md << " | " << format(theirs, row.decimals);
            ratios += " | " + format(ours / theirs, 2);
        }
        md << ratios << " |\n";
    }

    // The goals, on the medians.
    auto best = [&](const char *figure) {
        double b = Missing;
        for (const std::string &peer : peerKeys) {
            const double v = m_samples.median(figure, peer);
            if (!std::isnan(v) && (std::isnan(b) || v < b))
                b = v;
        }
        return b;
    };
    std::ostringstream goals;
    auto verdict = [&](const std::string &what, bool met, const std::string &detail) {
        goals << "- " << what << ": **" << (met ? "met" : "missed") << "** (" << detail << ")\n";
    };
    const double first = m_samples.median("first_picture_ms", "ours"),
                 firstBest = best("first_picture_ms");
    verdict("2. first picture under 800 ms and at or below the best peer",
            first < 800 && first <= firstBest,
            format(first, 0) + " ms; best peer " + format(firstBest, 0) + " ms");
    const double zoom = m_samples.median("zoom_visible_ms", "ours"),
                 zoomBest = best("zoom_visible_ms");
    verdict("4. zoom press to visible change under 250 ms and at or below the best peer",
            zoom < 250 && zoom <= zoomBest,
            format(zoom, 0) + " ms; best peer " + format(zoomBest, 0) + " ms");
    const double cpu = m_samples.median("preview_cpu_percent", "ours"),
                 cpuBest = best("preview_cpu_percent");
    verdict("5. CPU within 1.2 x the best peer's", cpu <= 1.2 * cpuBest,
            format(cpu, 1) + " % against " + format(cpuBest, 1) + " %, ratio " +
                format(cpu / cpuBest, 2));

    std::ostringstream detail;
    detail << "| Samples | viewer | values |\n|---|---|---|\n";
    for (const Row &row : rows)
        for (const std::string &viewer : {std::string("ours"), std::string("ffplay"),
                                          std::string("ffplay-ll"), std::string("playbin")}) {
            const std::vector<double> v = m_samples.values(row.figure, viewer);
            if (v.empty())
                continue;
            detail << "| " << row.figure << " | " << viewer << " |";
            for (const double x : v)
                detail << ' ' << format(x, row.decimals);
            detail << " |\n";
        }
    for (const char *extra : {"zoom_visible_from_camera_ms"}) {
        const std::vector<double> v = m_samples.values(extra, "ours");
        detail << "| " << extra << " | ours |";
        for (const double x : v)
            detail << ' ' << format(x, 0);
        detail << " (median " << format(median(v), 0) << ") |\n";
    }
    const std::vector<double> sim = m_samples.values("preview_cpu_percent", "camera-sim");
    detail << "| preview_cpu_percent | camera-sim (serving all) |";
    for (const double x : sim)
        detail << ' ' << format(x, 1);
    detail << " |\n";
    detail << "| one look at all viewers' pictures (ms, mean) | bench | "
           << format(pollRoundsMs / double(std::max(1L, pollRounds)), 2)
           << " (plus 0.5 ms pause) |\n";

    std::ofstream(m_opt.out + "/table.md") << md.str();
    std::ofstream(m_opt.out + "/goals.md") << goals.str();
    std::ofstream(m_opt.out + "/samples.md") << detail.str();
    std::ofstream commands(m_opt.out + "/commands.txt");
    for (const std::string &c : m_commands)
        commands << c << '\n';
    std::printf("\n%s\n%s\n", md.str().c_str(), goals.str().c_str());
}

void Bench::run()
{
    std::string error;
    if (!m_screen.open(&error))
        fail(error);
    const XScreen::Rect s = m_screen.screen();
    if (s.w < Layout::peerX(3) || s.h < Layout::MainY + 480)
        fail("the screen is too small for the windows side by side: need at least " +
             std::to_string(Layout::peerX(3)) + "x" + std::to_string(Layout::MainY + 480));
    startCamera();
    if (!m_opt.windows.empty())
        prepareWine();
    for (int i = 1; i <= m_opt.sessions; ++i)
        session(i);
    if (!m_winePrefix.empty())
        wineStep({"wineserver", "-k"}, "end");
    if (m_keeper)
        m_keeper->stop();
    m_sim->stop();
    m_sim->saveLines(m_opt.out + "/camera-sim.out");
    report();
}

int usage()
{
    std::fprintf(stderr,
                 "usage: quillmera-bench --build DIR --out DIR [--address A] [--sessions N] "
                 "[--trials N] [--preview-seconds S] [--no-keeper] [--peers "
                 "playbin,ffplay,ffplay-ll] [--ours-env NAME=VALUE]... [--camera-like] "
                 "[--windows DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--build" && hasValue)
            opt.build = argv[++i];
        else if (a == "--out" && hasValue)
            opt.out = argv[++i];
        else if (a == "--address" && hasValue)
            opt.address = argv[++i];
        else if (a == "--sessions" && hasValue)
            opt.sessions = std::max(1, std::atoi(argv[++i]));
        else if (a == "--trials" && hasValue)
            opt.trials = std::max(1, std::atoi(argv[++i]));
        else if (a == "--preview-seconds" && hasValue)
            opt.previewSeconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--peers" && hasValue)
            opt.peers = argv[++i];
        else if (a == "--ours-env" && hasValue)
            opt.oursEnv.push_back(argv[++i]);
        else if (a == "--no-keeper")
            opt.keeper = false;
        else if (a == "--camera-like")
            opt.cameraLike = true;
        else if (a == "--windows" && hasValue)
            opt.windows = argv[++i];
        else
            return usage();
    }
    if (opt.build.empty() || opt.out.empty())
        return usage();
    if (opt.address.rfind("127.", 0) != 0)
        fail("the camera must be on a loopback address (127.x.y.z)");
    Bench(opt).run();
    return 0;
}
