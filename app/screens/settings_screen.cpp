/*
 * Builds the settings page as a scrolling column of sections and keeps its controls in step with
 * the stored settings. Data runs in a circle: a control's handler passes an edit to applyChange,
 * which hands it to the settings store, and AppState::changed calls refresh, which writes the
 * stored values back into the controls. Since refresh sets controls from code, it blocks their
 * signals, or showing a value would store it again. The create methods must all have run before
 * the first refresh. Slow work runs in coroutines that check, after waiting, whether the screen
 * still exists.
 */
#include "settings_screen.h"

#include "artwork.h"
#include "audio/recognition_language.h"
#include "audio/whisper_server.h"
#include "common/async.h"
#include "flow_layout.h"
#include "message_bar.h"
#include "mic_test_panel.h"
#include "prompter_stage.h"
#include "remote/remote_control.h"
#include "screen_style.h"
#include "screens/support_report_dialog.h"
#include "screens/update_prompt.h"
#include "session/app_state.h"
#include "settings_choices.h"
#include "settings_controls.h"
#include "support/support_log.h"
#include "updater/update_service.h"
#include "wake_learn_panel.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>

using settings_choices::Choice;
using namespace settings_ui;

namespace {

constexpr int sideMargin = 64;
constexpr int endMargin = 32;
// Equal to the label width of SliderRow, so that drop-downs and sliders start at the same column.
// Change the two together.
constexpr int rowLabelWidth = 170;

// Used both inside an HTML paragraph and as a plain accessible description, so it must stay free
// of markup and of characters that HTML treats specially.
const QString privacyText = QStringLiteral(
    "Scripts, settings, and your voice are processed and stored on this "
    "device only. No accounts, no cloud, no telemetry. The only network call the app makes without being "
    "asked is the read-only check for new versions, and a diagnostic log leaves this device only when you "
    "explicitly send it to support.");

// Sizes are given in device-independent pixels, as on a 96 dpi screen.
void setFontSize(QWidget* widget, double pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = widget->font();
    // At 96 dpi a pixel is 72/96 = 0.75 point, so 16 pixels become 12 points and 12.5 become
    // 9.375.
    font.setPointSizeF(pixels * 0.75);
    // The weight is replaced even when the caller leaves it out: a widget that was bold becomes
    // normal.
    font.setWeight(weight);
    widget->setFont(font);
}

QLabel* helpText(const QString& text, QWidget* parent, QColor colour = screen_style::mutedText()) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    setFontSize(label, 12.5);
    QPalette palette = label->palette();
    // WindowText is the role a QLabel draws its text with. The palette is a copy, so it has to be
    // set back on the label.
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A labelled row holding one control.
QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setFixedWidth(rowLabelWidth);
    // Callers create the control without a parent; from here on the row owns it and deletes it.
    control->setParent(row);
    layout->addWidget(name);
    layout->addWidget(control, 1);
    return row;
}

// A labelled switch with its explanation under the label.
QWidget* switchRow(const QString& label, const QString& help, ToggleSwitch* toggle, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(label, row));
    texts->addWidget(helpText(help, row));
    toggle->setParent(row);
    // The switch paints no text of its own, so a screen reader needs the label as its name.
    toggle->setAccessibleName(label);
    layout->addLayout(texts, 1);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Fills a drop-down with the entries for the stored value and selects that value.
void showChoice(QComboBox* box, const QList<Choice>& listed, const QString& stored) {
    // Clearing and refilling moves the current index several times; the blocker hides these steps
    // from listeners.
    const QSignalBlocker quiet(box);
    box->clear();
    // The shown text and the stored value travel together: the handlers read the stored value back
    // through itemData, so the wording on screen can change without touching saved settings.
    for (const Choice& choice : settings_choices::offered(listed, stored))
        box->addItem(choice.shown, choice.stored);
    // findData gives -1 when no entry carries the stored value, and the box then shows no
    // selection rather than a wrong one.
    box->setCurrentIndex(box->findData(stored));
}

} // namespace

// The order matters at the end: refresh uses the pointers that the create methods fill in, so it
// is called, and connected, only after all sections exist.
SettingsScreen::SettingsScreen(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createTopBar());

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so help texts wrap and no horizontal scroll
    // bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(sideMargin, endMargin, sideMargin, endMargin);
    sections->setSpacing(0);
    // The order of this list is the order on the page. Each section starts as a child of the
    // screen and is moved into the scrolled content here.
    for (QWidget* section : {createAppearance(), createPrompting(), createVoice(), createMicrophone(),
                             createRemote(), createUpdates(), createPrivacy(), createSupport()}) {
        section->setParent(content);
        sections->addWidget(section);
    }
    // Takes up spare height, so that on a tall window the sections stay together at the top.
    sections->addStretch(1);
    scroll->setWidget(content);
    // Owned by the scroll area, its parent, so no pointer is kept.
    new PageWheel(scroll);
    layout->addWidget(scroll, 1);
    m_messages = new MessageBar(this);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits Escape to the time when the keyboard focus is in this screen or one of its children;
    // the rest of the window keeps its own use of the key.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { m_state.toLibrary(); });
    connect(&m_state, &AppState::changed, this, &SettingsScreen::refresh);
    connect(&m_state.remote(), &RemoteControl::pageUrlChanged, this, &SettingsScreen::refresh);
    refresh();
}

// Hands out the store's own object, not a copy. The code here only reads through it; edits go
// through applyChange.
Settings& SettingsScreen::settings() const {
    return m_state.settingsStore().settings();
}

QWidget* SettingsScreen::createTopBar() {
    // The bar gets the same action as the Escape shortcut, so both ways out lead to the library.
    const auto [bar, row] = screen_style::makeTopBar(this, [this] { m_state.toLibrary(); });
    auto* title = new QLabel(QStringLiteral("Settings"), bar);
    setFontSize(title, 16, QFont::DemiBold);
    row->addWidget(title);
    row->addStretch(1);
    return bar;
}

QWidget* SettingsScreen::createAppearance() {
    auto* section = new Section(QStringLiteral("Appearance"), this);
    auto* caption = new QLabel(QStringLiteral("Script skin"), section);
    screen_style::makeCaption(caption);
    section->body()->addWidget(caption);

    auto* tiles = new QWidget(section);
    auto* flow = new FlowLayout(10, tiles);
    flow->setRowAlignment(Qt::AlignLeft);
    const auto& skins = skinTable();
    // A tile's place in m_skins equals its place in the skin table, and that number is what
    // skinIndex stores. refresh compares the same positions, so tiles must be appended in table
    // order, with none left out.
    for (qsizetype i = 0; i < qsizetype(skins.size()); ++i) {
        auto* tile = new SkinChoice(skins[size_t(i)], tiles);
        flow->addWidget(tile);
        m_skins.append(tile);
        // A click only stores the index. The accent border moves when refresh calls setSelected on
        // the tiles.
        connect(tile, &SkinChoice::clicked, this,
                [this, i] { applyChange([i](Settings& settings) { settings.skinIndex = int(i); }); });
    }
    section->body()->addWidget(tiles);

    // The box stays empty here; refresh fills it through showChoice. This holds for the other
    // drop-downs of the screen as well.
    m_font = new QComboBox;
    m_font->setObjectName(QStringLiteral("font"));
    // activated fires only for a choice made by the user, not when refresh sets the index from
    // code.
    connect(m_font, &QComboBox::activated, this, [this](int index) {
        const QString stored = m_font->itemData(index).toString();
        applyChange([&stored](Settings& settings) { settings.fontFamily = stored; });
    });
    section->body()->addWidget(labelledRow(QStringLiteral("Script font"), m_font, section));
    return section;
}

QWidget* SettingsScreen::createPrompting() {
    using namespace settings_choices;
    auto* section = new Section(QStringLiteral("Prompting"), this);
    m_glide = new SliderRow(QStringLiteral("Scroll glide"), glideMin, glideMax, glideText, section);
    m_glide->setObjectName(QStringLiteral("glide"));
    // moved comes with every step of a drag, so one drag stores many times. The refresh that
    // follows a change may run in mid-drag, which works because SliderRow::setValue emits nothing.
    connect(m_glide, &SliderRow::moved, this,
            [this](double value) { applyChange([value](Settings& s) { s.glideMs = glideMsFor(value); }); });
    m_guide = new SliderRow(QStringLiteral("Guide band position"), guideMin, guideMax, guideText, section);
    m_guide->setObjectName(QStringLiteral("guide"));
    // Unlike the glide, which glideMsFor converts first, the guide position is stored exactly as
    // the slider reports it.
    connect(m_guide, &SliderRow::moved, this,
            [this](double value) { applyChange([value](Settings& s) { s.guideFraction = value; }); });
    section->body()->addWidget(m_glide);
    section->body()->addWidget(m_guide);
    section->body()->addWidget(helpText(
        QStringLiteral("The band marks the line you are speaking. The page scrolls up a few words before you "
                       "reach the end of the line, so the next line is waiting in the band."),
        section));

    m_showTime = new ToggleSwitch;
    m_showTime->setObjectName(QStringLiteral("showTime"));
    // toggled also fires when setChecked is called from code, which is why refresh blocks the
    // switch while setting it.
    connect(m_showTime, &ToggleSwitch::toggled, this,
            [this](bool on) { applyChange([on](Settings& settings) { settings.showTime = on; }); });
    section->body()->addWidget(switchRow(
        QStringLiteral("Show time"),
        QStringLiteral("A thin progress bar and a time line on the prompter: time read, time left and the "
                       "reading rate."),
        m_showTime, section));

    m_countdown = new QComboBox;
    m_countdown->setObjectName(QStringLiteral("countdown"));
    connect(m_countdown, &QComboBox::activated, this, [this](int index) {
        // The entries carry the seconds as text, for example "5", because showChoice matches
        // strings; refresh makes the same conversion in the other direction.
        const int seconds = m_countdown->itemData(index).toInt();
        applyChange([seconds](Settings& settings) { settings.countdownSeconds = seconds; });
    });
    section->body()->addWidget(labelledRow(QStringLiteral("Countdown before start"), m_countdown, section));

    m_withoutVoice = new QComboBox;
    m_withoutVoice->setObjectName(QStringLiteral("withoutVoice"));
    connect(m_withoutVoice, &QComboBox::activated, this, [this](int index) {
        // The word must match the one refresh selects by. Any entry other than "steady" means the
        // simulated reader.
        const bool steady = m_withoutVoice->itemData(index).toString() == QStringLiteral("steady");
        applyChange([steady](Settings& settings) {
            settings.withoutVoice =
                steady ? Settings::WithoutVoice::steadyScroll : Settings::WithoutVoice::simulatedReader;
        });
    });
    section->body()->addWidget(labelledRow(QStringLiteral("Without voice"), m_withoutVoice, section));

    m_steadyWpm = new QSpinBox;
    m_steadyWpm->setObjectName(QStringLiteral("steadyWpm"));
    // Set before the signal is connected: a new range can push the box's starting value up to the
    // minimum, and with the handler in place that would be stored as if the user had chosen it.
    m_steadyWpm->setRange(Settings::minSteadyWpm, Settings::maxSteadyWpm);
    m_steadyWpm->setSingleStep(Settings::steadyWpmStep);
    m_steadyWpm->setSuffix(QStringLiteral(" words per minute"));
    connect(m_steadyWpm, &QSpinBox::valueChanged, this,
            [this](int wpm) { applyChange([wpm](Settings& settings) { settings.steadyWpm = wpm; }); });
    section->body()->addWidget(labelledRow(QStringLiteral("Reading rate"), m_steadyWpm, section));
    m_steadyWpmNote = helpText(
        QStringLiteral("Only the steady scroll uses it — the simulated reader keeps its own pace."), section);
    m_steadyWpmNote->setObjectName(QStringLiteral("steadyWpmNote"));
    // Indents the note by the width of the row label, so it lines up roughly with the spin box it
    // explains. refresh shows it only while the steady scroll is not chosen.
    m_steadyWpmNote->setContentsMargins(rowLabelWidth, 0, 0, 0);
    section->body()->addWidget(m_steadyWpmNote);
    section->body()->addWidget(
        helpText(QStringLiteral("Without a speech server the text moves by itself: a simulated reader, or a "
                                "steady scroll at the reading rate, which [ and ] change while prompting."),
                 section));

    addDisplayRows(section->body());
    return section;
}

void SettingsScreen::addDisplayRows(QVBoxLayout* body) {
    // For a layout nested in another, parentWidget finds the widget that the outer layout belongs
    // to, here the Section.
    QWidget* section = body->parentWidget();
    m_display = new QComboBox;
    m_display->setObjectName(QStringLiteral("prompterDisplay"));
    connect(m_display, &QComboBox::activated, this, [this](int index) {
        const QString name = m_display->itemData(index).toString();
        // The entry without a name stands for no separate display and clears the stored one.
        // refresh passes an empty name for the same state.
        if (name.isEmpty()) {
            applyChange([](Settings& settings) { settings.prompterDisplay.reset(); });
            return;
        }
        // The box holds only names, so the display is looked up among those connected now. If it
        // was unplugged after the list was filled, nothing matches and the setting stays as it
        // was.
        for (const DisplayInfo& display : connectedDisplays())
            if (display.name == name)
                applyChange(
                    [&display](Settings& settings) { settings.prompterDisplay = storedDisplay(display); });
    });
    body->addWidget(labelledRow(QStringLiteral("Prompter display"), m_display, section));
    m_outputMirror = new QComboBox;
    m_outputMirror->setObjectName(QStringLiteral("outputMirror"));
    connect(m_outputMirror, &QComboBox::activated, this, [this](int index) {
        const MirrorMode mode = mirrorModeNamed(m_outputMirror->itemData(index).toString());
        applyChange([mode](Settings& settings) { settings.outputMirror = mode; });
    });
    body->addWidget(labelledRow(QStringLiteral("Display mirror"), m_outputMirror, section));
    body->addWidget(
        helpText(QStringLiteral("With a display chosen, the prompter fills that display and this "
                                "window shows what the reader sees, with the keys still working here."),
                 section));
    // Plugging a display in or out changes the choices, so the list is rebuilt even though no
    // setting changed.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &SettingsScreen::refresh);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &SettingsScreen::refresh);
}

// The connection is made here rather than in the constructor because windowHandle is null until
// the top-level window has been created. A show event comes each time the screen is shown, so
// UniqueConnection keeps the connections from piling up and calling refresh several times per
// move.
void SettingsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The display the window is on is never offered for the prompter: moving the window to
    // another display changes the choices.
    if (QWindow* shownIn = window()->windowHandle())
        connect(shownIn, &QWindow::screenChanged, this, &SettingsScreen::refresh, Qt::UniqueConnection);
    refresh();
}

QWidget* SettingsScreen::createVoice() {
    auto* section = new Section(QStringLiteral("Voice"), this);
    // Kept because showWakeLearning adds its panel to this section later, below the rows built
    // here.
    m_voiceBody = section->body();
    m_model = new QComboBox;
    m_model->setObjectName(QStringLiteral("model"));
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        const QString stored = m_model->itemData(index).toString();
        applyChange([&stored](Settings& settings) { settings.modelName = stored; });
    });
    m_voiceBody->addWidget(labelledRow(QStringLiteral("Tracking model"), m_model, section));
    m_voiceBody->addWidget(helpText(
        QStringLiteral(
            "tiny.en runs ~3x faster (tighter tracking) with somewhat lower accuracy. Applies the next "
            "time you press Run. If base.en falls behind on this machine mid-read, the app switches "
            "to tiny.en automatically (one-way, shown in the status chip)."),
        section, QColor(255, 255, 255, 160)));

    m_language = new QComboBox;
    m_language->setObjectName(QStringLiteral("language"));
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        const QString stored = m_language->itemData(index).toString();
        applyChange([&stored](Settings& settings) { settings.language = stored; });
    });
    m_voiceBody->addWidget(labelledRow(QStringLiteral("Recognition language"), m_language, section));
    m_voiceBody->addWidget(helpText(
        QStringLiteral("Languages other than English use the multilingual model of the chosen size "
                       "(ggml-base.bin or ggml-tiny.bin). The wake word \"teleprompter\" and the voice "
                       "commands stay English words."),
        section, QColor(255, 255, 255, 160)));
    // Starts empty and hidden; _showLanguageModel fills and shows it once a lookup has found
    // something to say.
    m_languageModelNote = helpText(QString(), section);
    m_languageModelNote->setObjectName(QStringLiteral("languageModelNote"));
    m_languageModelNote->hide();
    m_voiceBody->addWidget(m_languageModelNote);

    m_voiceCommands = new ToggleSwitch;
    m_voiceCommands->setObjectName(QStringLiteral("voiceCommands"));
    connect(m_voiceCommands, &ToggleSwitch::toggled, this,
            [this](bool on) { applyChange([on](Settings& settings) { settings.voiceCommands = on; }); });
    m_voiceBody->addWidget(switchRow(
        QStringLiteral("Voice commands"),
        QStringLiteral(
            "\"teleprompter\" + pause, resume, continue, back, forward, previous/next sentence, page "
            "up/down, font larger/smaller, reset. Off: pure voice-follow tracking — no command "
            "analysis, no speech-end flush cycles."),
        m_voiceCommands, section));
    return section;
}

QWidget* SettingsScreen::createRemote() {
    auto* section = new Section(QStringLiteral("Remote control"), this);
    m_remoteSwitch = new ToggleSwitch;
    m_remoteSwitch->setObjectName(QStringLiteral("remoteControl"));
    connect(m_remoteSwitch, &ToggleSwitch::toggled, this,
            [this](bool on) { applyChange([on](Settings& settings) { settings.remoteControl = on; }); });
    section->body()->addWidget(switchRow(
        QStringLiteral("Remote control"),
        QStringLiteral("A page on this network that shows where the reader is and steers the prompter from a "
                       "phone or a control desk. ") +
            RemoteControl::exposureNote(),
        m_remoteSwitch, section));

    // Groups the code, the address and the texts in one widget, so that refresh can hide them
    // together while the remote is off. They are built even when the whole section is hidden, so
    // refresh can use the pointers without checking them.
    m_remoteDetails = new QWidget(section);
    auto* row = new QHBoxLayout(m_remoteDetails);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(16);
    m_remoteQr = new QLabel(m_remoteDetails);
    m_remoteQr->setObjectName(QStringLiteral("remoteQr"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_remoteAddress = new QLabel(m_remoteDetails);
    m_remoteAddress->setObjectName(QStringLiteral("remoteAddress"));
    // Lets the address be selected and copied; a plain label does not allow that.
    m_remoteAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_remoteAddress->setWordWrap(true);
    texts->addStretch(1);
    texts->addWidget(m_remoteAddress);
    texts->addWidget(
        helpText(QStringLiteral("Open this address on a phone, or scan the code. It pairs one "
                                "phone and then changes for the next; a paired phone works until "
                                "the switch is turned off."),
                 m_remoteDetails));
    m_remoteApiCode = new QLabel(m_remoteDetails);
    m_remoteApiCode->setObjectName(QStringLiteral("remoteApiCode"));
    m_remoteApiCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_remoteApiCode->setWordWrap(true);
    texts->addWidget(m_remoteApiCode);
    texts->addStretch(1);
    row->addWidget(m_remoteQr, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    section->body()->addWidget(m_remoteDetails);
    // A build without the remote has nothing to switch on.
    section->setVisible(RemoteControl::inThisBuild);
    return section;
}

QWidget* SettingsScreen::createMicrophone() {
    auto* section = new Section(QStringLiteral("Microphone"), this);
    // The panel works on AppState by itself: no pointer is kept and refresh does not touch it.
    section->body()->addWidget(new MicTestPanel(m_state, section));
    return section;
}

QWidget* SettingsScreen::createUpdates() {
    auto* section = new Section(QStringLiteral("Updates"), this);
    // Both macros must expand to string literals, since they are joined with the text around them
    // at compile time.
    auto* version =
        new QLabel(QStringLiteral("Version " QUILLORY_VERSION " (" QUILLORY_CHANNEL ")"), section);
    QPalette grey = version->palette();
    grey.setColor(QPalette::WindowText, screen_style::mutedText());
    version->setPalette(grey);
    section->body()->addWidget(version);
    section->body()->addWidget(
        helpText(QStringLiteral(
                     "The app checks for a new version once at launch and asks before downloading anything. "
                     "The check sends no data — it only reads the published version number from the "
                     "website."),
                 section));
    m_checkForUpdates = new QPushButton(artwork::icon(QStringLiteral("update")),
                                        QStringLiteral("Check for updates"), section);
    m_checkForUpdates->setAutoDefault(false);
    // The click handler returns at once and the check runs on its own. _checkNow disables the
    // button first, so a second click cannot start another check alongside it.
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] { startDetached(_checkNow()); });
    section->body()->addWidget(m_checkForUpdates, 0, Qt::AlignLeft);
    return section;
}

QWidget* SettingsScreen::createPrivacy() {
    auto* section = new Section(QStringLiteral("Privacy"), this);
    // QLabel has no setting for line height, so the spacing comes from a style in rich text. The
    // accessible description below gets the text without the tags.
    auto* paragraph =
        new QLabel(QStringLiteral("<p style=\"line-height: 150%\">%1</p>").arg(privacyText), section);
    paragraph->setTextFormat(Qt::RichText);
    paragraph->setWordWrap(true);
    paragraph->setAccessibleDescription(privacyText);
    setFontSize(paragraph, 13);
    QPalette grey = paragraph->palette();
    grey.setColor(QPalette::WindowText, screen_style::mutedText());
    paragraph->setPalette(grey);
    section->body()->addWidget(paragraph);
    return section;
}

QWidget* SettingsScreen::createSupport() {
    auto* section = new Section(QStringLiteral("Support"), this);
    auto* entry = new QPushButton(section);
    entry->setFlat(true);
    entry->setAutoDefault(false);
    // The button's own text is empty, as its wording sits in child labels, so the name has to be
    // given separately.
    entry->setAccessibleName(QStringLiteral("Contact support"));
    // The labels lie on top of the button but do not handle mouse presses, so a click on them
    // still reaches it.
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(16);
    auto* icon = new QLabel(entry);
    icon->setPixmap(artwork::icon(QStringLiteral("mail")).pixmap(24, 24));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(new QLabel(QStringLiteral("Contact support"), entry));
    texts->addWidget(
        helpText(QStringLiteral("Tell us what happened and attach your latest diagnostic log (record "
                                "one with Ctrl-D in the prompter) — sent straight from the app, no "
                                "mail client needed"),
                 entry));
    texts->addStretch(1);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    // A push button sizes itself by its own text and icon and ignores a layout placed inside it.
    // The height is therefore taken from the layout, after all the labels have been added.
    entry->setMinimumHeight(row->sizeHint().height());
    connect(entry, &QPushButton::clicked, this, [this] { startDetached(_contactSupport()); });
    m_contactSupport = entry;
    section->body()->addWidget(entry);
    return section;
}

QCoro::Task<> SettingsScreen::_checkNow() {
    // The screen may be destroyed while the check is waiting. The pointer then becomes null, and
    // members must not be touched without testing it.
    QPointer<SettingsScreen> self(this);
    setChecking(true);
    // A failure is held back until the button has been restored, so that success and failure share
    // the same clean-up, and is then passed on to whoever runs the task.
    std::exception_ptr failure;
    try {
        auto checking =
            maybePromptForUpdate(this, std::make_shared<UpdateService>(), m_state.settingsStore(), true);
        co_await checking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        self->setChecking(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SettingsScreen::_showLanguageModel() {
    QPointer<SettingsScreen> self(this);
    // Each refresh starts a lookup, and they may finish in a different order. Each takes a number
    // and only the newest may write: if lookup 4 ends after 5 has started, 4 no longer equals the
    // counter and its result is dropped.
    const int lookup = ++m_languageLookups;
    auto looking = missingModelSentence(RecognitionLanguage(settings().language), settings().modelName,
                                        WhisperSetup::candidateFolders());
    const std::optional<QString> sentence = co_await looking;
    // The pointer is tested first, because the counter is a member of the screen that may be gone.
    if (!self || lookup != m_languageLookups)
        co_return;
    m_languageModelNote->setText(sentence.value_or(QString()));
    // No sentence means there is nothing to report: the note is emptied and hidden, which also
    // clears the result of an earlier language or model.
    m_languageModelNote->setVisible(sentence.has_value());
}

void SettingsScreen::setChecking(bool checking) {
    m_checkForUpdates->setEnabled(!checking);
    m_checkForUpdates->setText(checking ? QStringLiteral("Checking…") : QStringLiteral("Check for updates"));
}

QCoro::Task<> SettingsScreen::_contactSupport() {
    // Watched separately from the screen, because after the dialog only the message bar is used.
    QPointer<MessageBar> messages(m_messages);
    QPointer<SettingsScreen> self(this);
    auto finding = latestDiagLog();
    const std::optional<QString> log = co_await finding;
    // The user may have left the screen while the log was being looked for; the dialog must not
    // then open over another one.
    if (!self || !self->isVisible())
        co_return;
    auto asking = SupportReportDialog::ask(this, log, std::nullopt, QStringLiteral("Contact support"));
    const bool sent = co_await asking;
    if (sent && messages)
        messages->showMessage(QStringLiteral("Report sent — thank you. We'll reply to your email."), 4000);
}

// Rewrites all the controls from the stored settings, whatever changed. It runs for settings
// changes, remote address changes, display changes and each show, so it must be repeatable and
// must not cause a store itself.
void SettingsScreen::refresh() {
    const Settings& current = settings();
    // An index outside the table matches no tile, and none is then marked.
    for (qsizetype i = 0; i < m_skins.size(); ++i)
        m_skins[i]->setSelected(i == current.skinIndex);
    showChoice(m_font, settings_choices::fonts(), current.fontFamily);
    m_glide->setValue(current.glideMs);
    m_guide->setValue(current.guideFraction);
    showChoice(m_model, settings_choices::models(), current.modelName);
    showChoice(m_language, settings_choices::languages(), current.language);
    startDetached(_showLanguageModel());
    for (const auto& [toggle, on] :
         {std::pair{m_voiceCommands, current.voiceCommands}, std::pair{m_showTime, current.showTime}}) {
        // Lives for one pass of the loop, so each switch is silent only while it is being set.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
    }
    showChoice(m_countdown, settings_choices::countdowns(),
               QString::number(current.countdownSecondsOffered()));
    const bool steady = current.withoutVoice == Settings::WithoutVoice::steadyScroll;
    showChoice(m_withoutVoice, settings_choices::withoutVoice(),
               steady ? QStringLiteral("steady") : QStringLiteral("simulated"));
    // screen may give no display, hence the null check; the empty name then takes the place of the
    // window's own display.
    const QScreen* home = screen();
    showChoice(m_display,
               settings_choices::displays(connectedDisplays(), current.prompterDisplay,
                                          home ? home->name() : QString()),
               current.prompterDisplay ? current.prompterDisplay->name : QString());
    showChoice(m_outputMirror, settings_choices::mirrors(), mirrorModeName(current.outputMirror));
    // The mirror choice stays visible but can be changed only while a prompter display is stored.
    m_outputMirror->setEnabled(current.prompterDisplay.has_value());
    {
        // The inner block ends the silence right after the value is set. Without it, a stored rate
        // outside the range would be written back in its corrected form just by showing the
        // screen.
        const QSignalBlocker quiet(m_steadyWpm);
        m_steadyWpm->setValue(current.steadyWpmInRange());
    }
    m_steadyWpm->setEnabled(steady);
    m_steadyWpmNote->setVisible(!steady);
    showWakeLearning(current.voiceCommands);
    {
        const QSignalBlocker quiet(m_remoteSwitch);
        m_remoteSwitch->setChecked(current.remoteControl);
    }
    const RemoteControl& remote = m_state.remote();
    m_remoteDetails->setVisible(current.remoteControl);
    // Without an address the label gives the reason instead, so the user sees why there is nothing
    // to open.
    m_remoteAddress->setText(remote.pageUrl().isEmpty() ? remote.problem() : remote.pageUrl());
    m_remoteApiCode->setVisible(!remote.apiCode().isEmpty());
    m_remoteApiCode->setText(QStringLiteral("Scripts and control desks (HTTP API): Authorization: Bearer ") +
                             remote.apiCode());
    // Enlarges the code four times, so a 33 pixel image becomes 132 pixels wide. The default
    // scaling does not smooth, which keeps the squares sharp. A null image sets an empty pixmap,
    // so an old code does not stay on screen.
    m_remoteQr->setPixmap(remote.qrCode().isNull()
                              ? QPixmap()
                              : QPixmap::fromImage(remote.qrCode().scaled(remote.qrCode().size() * 4)));
}

// Creates or deletes the wake word panel as voice commands go on or off. refresh calls it every
// time, so an unchanged state returns early and leaves an existing panel, and whatever is going on
// in it, alone.
void SettingsScreen::showWakeLearning(bool shown) {
    if (shown == bool(m_wakeLearning))
        return;
    if (!shown) {
        // The member is cleared before the panel is deleted, so it never points to a destroyed
        // widget. Deleting the panel also takes it out of the layout.
        delete std::exchange(m_wakeLearning, nullptr);
        return;
    }
    m_wakeLearning = new WakeLearnPanel(m_state, this);
    m_voiceBody->addWidget(m_wakeLearning);
    m_wakeLearning->show();
}

// The shared way for this screen's handlers to store an edit. It does not wait for the store to
// finish and does not update any control; that is left to refresh.
void SettingsScreen::applyChange(const std::function<void(Settings&)>& edit) {
    startDetached(m_state.settingsStore().change(edit));
}
