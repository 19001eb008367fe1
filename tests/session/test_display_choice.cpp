/*
 * Checks how DisplayChoice::decide turns a stored display, the connected displays and the name of
 * the main window's display into an index into the connected list, or none, plus an optional
 * notice. A table covers single decisions, each with a fresh DisplayChoice, so no row depends on
 * another. The two tests after it keep one object through several calls, because whether a notice
 * comes back depends on the calls before it.
 */
#include "session/display_choice.h"

#include <QTest>

namespace {

using Displays = QList<DisplayInfo>;

// The laptop and the glass share a size on purpose, so that size alone cannot tell them apart; the
// hall's size is its own.
const DisplayInfo laptop{"eDP-1", QSize(1920, 1080)};
const DisplayInfo glass{"HDMI-1", QSize(1920, 1080)};
const DisplayInfo hall{"DP-2", QSize(3840, 2160)};

// Returns the optional itself because QTest checks that the type streamed into a row is exactly
// the column's type.
std::optional<StoredDisplay> stored(const QString& name, int width, int height) {
    return StoredDisplay{name, width, height};
}

} // namespace

Q_DECLARE_METATYPE(std::optional<StoredDisplay>)
Q_DECLARE_METATYPE(std::optional<qsizetype>)

class TestDisplayChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheStoredDisplay_data() {
        QTest::addColumn<std::optional<StoredDisplay>>("choice");
        QTest::addColumn<Displays>("connected");
        QTest::addColumn<std::optional<qsizetype>>("display");
        QTest::addColumn<bool>("told");
        // A typed empty value: a bare std::nullopt would not have the column's type.
        const std::optional<qsizetype> none;
        QTest::newRow("this window") << std::optional<StoredDisplay>() << Displays{laptop, glass} << none
                                     << false;
        QTest::newRow("by name") << stored("HDMI-1", 1920, 1080) << Displays{laptop, glass}
                                 << std::optional<qsizetype>(1) << false;
        QTest::newRow("by name, whatever its size now")
            << stored("DP-2", 1280, 720) << Displays{laptop, hall} << std::optional<qsizetype>(1) << false;
        // No connected display is named HDMI-2, and 3840 x 2160 belongs to the hall alone, so the
        // answer is index 2.
        QTest::newRow("renamed: by its size") << stored("HDMI-2", 3840, 2160) << Displays{laptop, glass, hall}
                                              << std::optional<qsizetype>(2) << false;
        // The laptop has the stored size, but the main window is on it, so it does not count as
        // the renamed display.
        QTest::newRow("renamed, the size only the main window's")
            << stored("HDMI-2", 1920, 1080) << Displays{laptop} << none << true;
        // Even without the laptop, two displays have this size, and neither is picked by guess.
        QTest::newRow("renamed, two of that size")
            << stored("HDMI-3", 1920, 1080) << Displays{laptop, glass, {"HDMI-4", QSize(1920, 1080)}} << none
            << true;
        QTest::newRow("not connected")
            << stored("DP-2", 3840, 2160) << Displays{laptop, glass} << none << true;
        // DP-3 has the same 0 x 0 size as the stored choice, yet an empty size must not match.
        QTest::newRow("not connected, no size stored")
            << stored("DP-2", 0, 0) << Displays{laptop, {"DP-3", QSize(0, 0)}} << none << true;
        QTest::newRow("only the main window")
            << stored("HDMI-1", 1280, 720) << Displays{laptop} << none << true;
    }
    void findsTheStoredDisplay() {
        QFETCH(std::optional<StoredDisplay>, choice);
        QFETCH(Displays, connected);
        DisplayChoice displays;
        const DisplayDecision decision = displays.decide(choice, connected, laptop.name);
        QTEST(decision.display, "display");
        QFETCH(bool, told);
        QCOMPARE(decision.notice.has_value(), told);
        // Each row that expects a notice also stores a choice, so choice can be dereferenced here.
        if (told)
            QCOMPARE(*decision.notice, DisplayChoice::missingNotice(choice->name));
    }

    // A choice of the display the main window is on once covered the operator's own window with
    // a full-screen prompter: the run opens in the window and says why, once.
    void aChoiceOfTheMainWindowsDisplayOpensInTheWindow() {
        DisplayChoice displays;
        const auto own = stored("eDP-1", 1920, 1080);
        DisplayDecision decision = displays.decide(own, {laptop, glass}, laptop.name);
        QVERIFY(!decision.display);
        QCOMPARE(decision.notice.value_or(QString()), DisplayChoice::mainWindowNotice("eDP-1"));
        // The same question again: still no display, but the notice is not repeated.
        decision = displays.decide(own, {laptop, glass}, laptop.name);
        QVERIFY(!decision.display);
        QVERIFY(!decision.notice);
        // With the window moved to the glass, the laptop's display is a prompter display again.
        decision = displays.decide(own, {laptop, glass}, glass.name);
        // -1 is no valid index, so a missing display fails the comparison instead of reading an
        // empty optional.
        QCOMPARE(decision.display.value_or(-1), 0);
    }

    // Each start that falls back opens in the main window; the message comes once for a
    // display that stays missing, and again only after it was found or another was chosen.
    void saysOnceThatTheDisplayIsMissing() {
        DisplayChoice displays;
        const auto missing = stored("HDMI-1", 1280, 720);
        const auto other = stored("DP-2", 1280, 720);
        struct Start {
            std::optional<StoredDisplay> choice;
            Displays connected;
            std::optional<qsizetype> display;
            std::optional<QString> notice;
        };
        // The order matters, since each start builds on what the object remembers. The stored 1280
        // x 720 matches no connected display, so only the name can find one. In the third start
        // another display appears, which is no reason to repeat the notice; the start without a
        // choice makes the last one speak again.
        const QList<Start> starts{
            {missing, {laptop}, std::nullopt, DisplayChoice::missingNotice("HDMI-1")},
            {missing, {laptop}, std::nullopt, std::nullopt},
            {missing, {laptop, hall}, std::nullopt, std::nullopt},
            {other, {laptop}, std::nullopt, DisplayChoice::missingNotice("DP-2")},
            {missing, {laptop}, std::nullopt, DisplayChoice::missingNotice("HDMI-1")},
            {missing, {laptop, glass}, 1, std::nullopt},
            {missing, {laptop}, std::nullopt, DisplayChoice::missingNotice("HDMI-1")},
            {std::nullopt, {laptop}, std::nullopt, std::nullopt},
            {missing, {laptop}, std::nullopt, DisplayChoice::missingNotice("HDMI-1")},
        };
        for (qsizetype i = 0; i < starts.size(); ++i) {
            const DisplayDecision decision =
                displays.decide(starts[i].choice, starts[i].connected, laptop.name);
            QVERIFY2(decision.display == starts[i].display, qPrintable(QString("start %1").arg(i)));
            QVERIFY2(decision.notice == starts[i].notice, qPrintable(QString("start %1").arg(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDisplayChoice)
#include "test_display_choice.moc"
