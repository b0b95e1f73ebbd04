// The real program on an X server: started by the run script from the build tree, it shows
// its shaped start window (the root window shows through the skin's hole and around the
// outline), opens its forms as real windows when its buttons are clicked, and ends with exit
// code 0 when Close is clicked. Clicks are synthesised by xdotool; every picture is taken from
// the root window and saved in the build tree's screens/ folder.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

// Every wait for the program ends by this deadline; the ctest timeout is well above the sum.
constexpr int kWaitMs = 30000;
constexpr QRgb kMagenta = 0xFF00FF;
const QString kBuild = QStringLiteral(ZOLVANE_BUILD_DIR);

QString screensDir() {
    QString dir = qEnvironmentVariable("ZOLVANE_SCREENS_DIR");
    if (dir.isEmpty())
        dir = kBuild + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir;
}

// xdotool's standard output; nullopt when it fails or does not end within 10 s.
std::optional<QString> xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Polls until done() holds or ms have passed; answers done().
bool pollUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

struct XWindow {
    QString id;
    QString name;
    QRect rect;
};

// The mapped top-level windows that xdotool search finds by the criteria, with their titles and
// places on the root.
std::vector<XWindow> windowsFound(const QStringList& criteria) {
    std::vector<XWindow> windows;
    std::optional<QString> ids = xdotool(QStringList{"search", "--onlyvisible"} + criteria);
    if (!ids)
        return windows;
    for (const QString& id : ids->split('\n', Qt::SkipEmptyParts)) {
        std::optional<QString> name = xdotool({"getwindowname", id});
        std::optional<QString> shell = xdotool({"getwindowgeometry", "--shell", id});
        if (!name || !shell)
            continue; // gone meanwhile
        std::map<QString, int> g;
        for (const QString& line : shell->split('\n', Qt::SkipEmptyParts)) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                g[line.left(eq)] = line.mid(eq + 1).toInt();
        }
        windows.push_back({id, name->trimmed(), QRect(g["X"], g["Y"], g["WIDTH"], g["HEIGHT"])});
    }
    return windows;
}

// The program's mapped top-level windows.
std::vector<XWindow> visibleWindows(qint64 pid) {
    return windowsFound({"--pid", QString::number(pid)});
}

std::optional<XWindow> waitForWindow(qint64 pid, const std::function<bool(const XWindow&)>& match) {
    std::optional<XWindow> found;
    pollUntil([&] {
        for (const XWindow& w : visibleWindows(pid))
            if (match(w)) {
                found = w;
                return true;
            }
        return false;
    });
    return found;
}

std::optional<XWindow> waitForTitle(qint64 pid, const QString& title) {
    return waitForWindow(pid, [&](const XWindow& w) { return w.name == title; });
}

bool waitUntilGone(qint64 pid, const QString& id) {
    return pollUntil([&] {
        for (const XWindow& w : visibleWindows(pid))
            if (w.id == id)
                return false;
        return true;
    });
}

std::set<QString> windowIds(qint64 pid) {
    std::set<QString> ids;
    for (const XWindow& w : visibleWindows(pid))
        ids.insert(w.id);
    return ids;
}

// Picks path in the file dialog that opens next (a window of the program other than those
// in known): types it into the focused name field over what it holds, and presses Return.
bool chooseInFileDialog(qint64 pid, const std::set<QString>& known, const QString& path) {
    std::optional<XWindow> dialog =
        waitForWindow(pid, [&](const XWindow& w) { return !known.count(w.id); });
    return dialog && xdotool({"windowfocus", "--sync", dialog->id}) && xdotool({"key", "ctrl+a"}) &&
           xdotool({"type", "--delay", "5", path}) && xdotool({"key", "Return"}) &&
           waitUntilGone(pid, dialog->id);
}

QImage grabRoot() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The window's picture on the root once it is painted: two grabs in a row agree and differ
// from the bare background.
QImage settledPicture(const XWindow& w, const QImage& background) {
    QImage last;
    const QImage bare = background.copy(w.rect);
    pollUntil([&] {
        QImage now = grabRoot().copy(w.rect);
        const bool settled = now == last && now != bare;
        last = now;
        return settled;
    });
    return last;
}

void savePicture(const QImage& image, const QString& name) {
    const QString path = screensDir() + '/' + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

bool click(QPoint at) {
    return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                    "click", "1"})
        .has_value();
}

// Esc in that window, as the user presses it there.
bool pressEscape(const XWindow& w) {
    return xdotool({"windowfocus", "--sync", w.id}).has_value() &&
           xdotool({"key", "Escape"}).has_value();
}

bool isMagenta(const QImage& image, int x, int y) {
    return (image.pixel(x, y) & 0xFFFFFF) == kMagenta;
}

// The buttons' places and sizes as the skin gives them: line N=x,y of skin.ini and a strip
// ctrlN.bmp of four pictures side by side.
std::map<int, QRect> skinButtons(const QString& skin) {
    std::map<int, QRect> buttons;
    QFile ini(skin + QStringLiteral("/skin.ini"));
    if (!ini.open(QIODevice::ReadOnly))
        return buttons;
    for (const QByteArray& raw : ini.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        const int eq = line.indexOf('='), comma = line.indexOf(',');
        if (eq < 1 || comma < eq)
            continue;
        const int n = line.left(eq).toInt();
        const QImage strip(skin + QStringLiteral("/ctrl%1.bmp").arg(n));
        if (strip.isNull())
            continue;
        buttons[n] = QRect(line.mid(eq + 1, comma - eq - 1).toInt(), line.mid(comma + 1).toInt(),
                           strip.width() / 4, strip.height());
    }
    return buttons;
}

// What the root shows of the shaped start window placed at `at`: the background through the
// skin's holes and around its outline, the face elsewhere, away from the one-pixel edge
// between the two and from the buttons drawn over the face. Empty when all is so.
QString checkShapedWindow(const QImage& root, const QImage& background, const QImage& face,
                          QPoint at, const std::vector<QRect>& covered) {
    const int W = face.width(), H = face.height();
    int holes = 0, outside = 0, faces = 0, wrongHoles = 0, wrongOutside = 0, wrongFaces = 0;
    int magentaShown = 0;
    QStringList examples; // the first wrong pixels, in face coordinates
    auto wrong = [&](int x, int y) {
        if (examples.size() < 8)
            examples.append(QStringLiteral("(%1,%2)").arg(x).arg(y));
    };
    for (int y = 0; y < H; ++y) {
        int first = 0, last = W - 1;
        while (first < W && isMagenta(face, first, y))
            ++first;
        while (last >= 0 && isMagenta(face, last, y))
            --last;
        for (int x = 0; x < W; ++x) {
            const QPoint on = at + QPoint(x, y);
            if (!root.rect().contains(on))
                continue;
            const QRgb shown = root.pixel(on) & 0xFFFFFF;
            if (shown == kMagenta)
                ++magentaShown;
            const bool magenta = isMagenta(face, x, y);
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    // Beyond the picture counts as outside the outline.
                    if ((!face.rect().contains(x + dx, y + dy) ||
                         isMagenta(face, x + dx, y + dy)) != magenta)
                        edge = true;
            if (edge)
                continue;
            if (magenta) {
                const bool hole = first < x && x < last;
                const bool right = shown == (background.pixel(on) & 0xFFFFFF);
                (hole ? holes : outside)++;
                if (!right) {
                    (hole ? wrongHoles : wrongOutside)++;
                    wrong(x, y);
                }
            } else {
                bool underButton = false;
                for (const QRect& r : covered)
                    underButton = underButton || r.adjusted(-1, -1, 1, 1).contains(x, y);
                if (underButton)
                    continue;
                ++faces;
                if (shown != (face.pixel(x, y) & 0xFFFFFF)) {
                    ++wrongFaces;
                    wrong(x, y);
                }
            }
        }
    }
    if (holes > 0 && outside > 0 && faces > 0 && wrongHoles + wrongOutside + wrongFaces == 0 &&
        magentaShown == 0)
        return {};
    return QStringLiteral(
               "hole pixels %1 (%2 not the background), outside %3 (%4 not the "
               "background), face %5 (%6 not the face), magenta shown %7; first wrong: %8")
        .arg(holes)
        .arg(wrongHoles)
        .arg(outside)
        .arg(wrongOutside)
        .arg(faces)
        .arg(wrongFaces)
        .arg(magentaShown)
        .arg(examples.join(' '));
}

// The program started by the run script; killed when the test leaves before it has ended.
class Program {
  public:
    // home: a folder of the test's own for what Qt keeps per user (the file dialog's state).
    Program(const QString& registry, const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZOLVANE_REGISTRY"), registry);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The desktop the test runs in must not pick a platform theme (with its own native
        // file dialogs) or a style: the clicks and keys are made for Qt's own dialogs.
        for (const char* name : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("bash"), {QStringLiteral(ZOLVANE_START_SCRIPT), kBuild});
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    bool started() { return process_.waitForStarted(kWaitMs); }
    qint64 pid() const { return process_.processId(); }
    bool ended() { return process_.waitForFinished(kWaitMs); }
    QProcess& process() { return process_; }
    std::string output() { return process_.readAll().toStdString(); }

  private:
    QProcess process_;
};

TEST(ProgramOnX11, ShapedStartWindowOpensItsFormsAndCloseEndsTheProgramWithZero) {
    const QString skin = kBuild + QStringLiteral("/app/SKIN0");
    const QImage face =
        QImage(skin + QStringLiteral("/face.bmp")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(face.isNull()) << "no SKIN0 beside the program";
    const std::map<int, QRect> buttons = skinButtons(skin);
    for (int n : {1, 2, 3, 4, 7})
        ASSERT_TRUE(buttons.count(n)) << "skin.ini places no button " << n;
    EXPECT_TRUE(QFile::exists(kBuild + QStringLiteral("/app/help.chm")));

    // The pointer rests outside the window, on the background as it is before the program.
    ASSERT_TRUE(xdotool({"mousemove", "--sync", "0", "0"}));
    const QImage background = grabRoot();
    QTemporaryDir scratch; // the registry, the task's source and the program's Qt settings
    ASSERT_TRUE(scratch.isValid());
    // A second of video and sound for a task.
    const QString source = scratch.filePath(QStringLiteral("source.avi"));
    QStringList ffmpeg =
        QStringLiteral("-nostdin -v error -y -f lavfi -i "
                       "testsrc2=size=320x240:rate=25 -f lavfi -i "
                       "sine=sample_rate=48000 -t 1 -ac 2 -c:v ffv1 -c:a pcm_s16le")
            .split(' ');
    ffmpeg << source;
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), ffmpeg), 0);
    Program program(scratch.filePath(QStringLiteral("registry")), scratch.path());
    ASSERT_TRUE(program.started()) << program.output();
    const qint64 pid = program.pid();

    // The start window: a window of the face's size.
    std::optional<XWindow> main =
        waitForWindow(pid, [&](const XWindow& w) { return w.rect.size() == face.size(); });
    ASSERT_TRUE(main) << "no start window: " << program.output();
    std::vector<QRect> covered;
    for (auto [n, r] : buttons)
        covered.push_back(r);
    QImage root;
    QString problems;
    pollUntil([&] {
        root = grabRoot();
        problems = checkShapedWindow(root, background, face, main->rect.topLeft(), covered);
        return problems.isEmpty();
    });
    savePicture(root, QStringLiteral("x11_root"));
    savePicture(root.copy(main->rect), QStringLiteral("x11_FormMain"));
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();

    auto buttonCentre = [&](int n) { return main->rect.topLeft() + buttons.at(n).center(); };
    auto clickAt = [](QPoint at) { return [at] { return click(at); }; };
    // Opens a window (open answers whether its input went out), pictures it, and closes it
    // by a click on one of its buttons (a point in its client area) or, without one, by Esc.
    auto openPictureClose = [&](const std::function<bool()>& open, const QString& title,
                                const char* picture, std::optional<QPoint> closeAt,
                                const std::function<void(const XWindow&)>& inside = {}) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(open());
        std::optional<XWindow> w = waitForTitle(pid, title);
        ASSERT_TRUE(w) << "no window " << title.toStdString();
        savePicture(settledPicture(*w, background), QString::fromLatin1(picture));
        if (inside)
            inside(*w);
        if (closeAt)
            ASSERT_TRUE(click(w->rect.topLeft() + *closeAt));
        else
            ASSERT_TRUE(pressEscape(*w));
        EXPECT_TRUE(waitUntilGone(pid, w->id)) << title.toStdString() << " did not close";
    };
    // The log from a task-list window's Control menu by the keyboard: Alt reaches the menu
    // bar, Right its second menu, Return opens it and Up takes its last item, the log.
    auto openLog = [&](const XWindow& w) {
        return [&, w] {
            const size_t before = visibleWindows(pid).size();
            if (!xdotool({"windowfocus", "--sync", w.id}) ||
                !xdotool({"key", "alt", "Right", "Return"}))
                return false;
            if (!pollUntil([&] { return visibleWindows(pid).size() > before; }))
                return false; // the menu did not open
            return xdotool({"key", "Up", "Return"}).has_value();
        };
    };
    // The task-list windows' Add button opens their task dialog; its Cancel closes it.
    const QPoint add(41, 300);
    // A task added through the dialog, the video and destination chosen in the file dialogs,
    // is selected, so Info shows what its source holds.
    auto addTaskAndShowInfo = [&](const XWindow& w) {
        SCOPED_TRACE("Source Media Information");
        ASSERT_TRUE(click(w.rect.topLeft() + add));
        std::optional<XWindow> options = waitForTitle(pid, "Mpeg Option");
        ASSERT_TRUE(options) << "no window Mpeg Option";
        std::set<QString> known = windowIds(pid);
        ASSERT_TRUE(click(options->rect.topLeft() + QPoint(384 + 20, 186 + 11)));
        ASSERT_TRUE(chooseInFileDialog(pid, known, source)) << "the video was not chosen";
        ASSERT_TRUE(chooseInFileDialog(pid, known, source + QStringLiteral(".mpg")))
            << "the destination was not chosen";
        ASSERT_TRUE(click(options->rect.topLeft() + QPoint(120 + 44, 292 + 12)));
        ASSERT_TRUE(waitUntilGone(pid, options->id)) << "the task dialog did not take the task";
        openPictureClose(clickAt(w.rect.topLeft() + QPoint(16 + 7 * 50 + 25, 300)),
                         "Source Media Information", "x11_FormSourceInfo",
                         QPoint(88 + 44, 282 + 12));
    };
    // The log, shown while a task-list window is modal, takes typed text, and its Clear and
    // Close buttons work while that window stays open.
    auto useLog = [&](const XWindow& w) {
        SCOPED_TRACE("Convert Log");
        ASSERT_TRUE(openLog(w)());
        std::optional<XWindow> log = waitForTitle(pid, "Convert Log");
        ASSERT_TRUE(log) << "no window Convert Log";
        savePicture(settledPicture(*log, background), "x11_FormLog");
        // The memo under the 41-pixel button panel, inside its frame and clear of a scroll bar.
        const QRect memo = log->rect.adjusted(4, 41 + 4, -24, -4);
        // Pixels of the memo that differ from its ground: the typed text.
        auto ink = [&] {
            const QImage shot = grabRoot().copy(memo);
            int count = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    count += shot.pixel(x, y) != shot.pixel(shot.width() - 1, shot.height() - 1);
            return count;
        };
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", log->id}));
        ASSERT_TRUE(click(memo.topLeft() + QPoint(40, 10)));
        ASSERT_TRUE(xdotool({"type", "--delay", "5", "typed while the task list is open"}));
        EXPECT_TRUE(pollUntil([&] { return ink() > 100; })) << "the log took no typed text";
        savePicture(grabRoot().copy(log->rect), "x11_FormLog_typed");
        ASSERT_TRUE(click(log->rect.topLeft() + QPoint(8 + 37, 8 + 12)));
        // A text cursor may stay; a line of text is far more.
        EXPECT_TRUE(pollUntil([&] { return ink() < 40; })) << "Clear left the text";
        ASSERT_TRUE(click(log->rect.topLeft() + QPoint(96 + 37, 8 + 12)));
        EXPECT_TRUE(waitUntilGone(pid, log->id)) << "Convert Log did not close";
        EXPECT_TRUE(windowIds(pid).count(w.id)) << "the task-list window closed with the log";
    };
    openPictureClose(clickAt(buttonCentre(2)), "Convert to MPEG", "x11_FormMpeg", std::nullopt,
                     [&](const XWindow& w) {
                         openPictureClose(clickAt(w.rect.topLeft() + add), "Mpeg Option",
                                          "x11_FormMpegOption", QPoint(233 + 44, 292 + 12));
                         addTaskAndShowInfo(w);
                         useLog(w);
                     });
    openPictureClose(clickAt(buttonCentre(1)), "Convert to AVI", "x11_FormAVI", std::nullopt,
                     [&](const XWindow& w) {
                         openPictureClose(clickAt(w.rect.topLeft() + add), "AVI Options",
                                          "x11_FormAVIOption", QPoint(228 + 44, 292 + 12));
                     });
    openPictureClose(clickAt(buttonCentre(3)), "About", "x11_FormAbout",
                     QPoint(244 + 37, 192 + 12));

    // Help opens the compiled help file in the desktop's viewer for it (xCHM, whose title ends
    // with the help file's title); when the viewer ends normally the program says nothing.
    {
        SCOPED_TRACE("help");
        ASSERT_TRUE(click(buttonCentre(4)));
        std::optional<XWindow> viewer;
        pollUntil([&] {
            const std::vector<XWindow> found = windowsFound({"--name", "Zolvane help$"});
            if (!found.empty())
                viewer = found.front();
            return viewer.has_value();
        });
        ASSERT_TRUE(viewer) << "no help viewer opened";
        savePicture(settledPicture(*viewer, background), QStringLiteral("x11_help"));
        ASSERT_TRUE(xdotool({"windowfocus", "--sync", viewer->id}));
        ASSERT_TRUE(xdotool({"key", "ctrl+x"})); // xCHM's Exit
        EXPECT_TRUE(pollUntil([&] {
            return windowsFound({"--name", "Zolvane help$"}).empty();
        })) << "the help viewer did not end";
        auto errorShown = [&] {
            for (const XWindow& w : visibleWindows(pid))
                if (w.name == "Error")
                    return true;
            return false;
        };
        EXPECT_FALSE(pollUntil(errorShown, 1500))
            << "the program reported a failure to open the help file";
    }

    ASSERT_TRUE(click(buttonCentre(7)));
    ASSERT_TRUE(program.ended()) << "Close did not end the program";
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0) << program.output();
}

} // namespace

int main(int argc, char** argv) {
    // Pictures come from the X server the program shows its windows on.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
