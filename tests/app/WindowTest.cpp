/*
 * Checks the main window as it opens: its title, size and position, the start state, and each
 * control's class, parent, geometry, caption and accessible name. Controls is data-driven, and
 * each row's tag is the object name of the widget it looks up. Other tests cover the fixed
 * geometry through a resize, the tab chain, text fitting within the controls, and the settings of
 * the information panel and the progress bar.
 */
#include "AppTestSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

// The window as it opens: its controls, their places and settings, and the start state.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void StartState();
    void Controls_data();
    void Controls();
    void ControlsKeepTheirPlaceOnResize();
    void TabOrderFollowsTheLayout();
    void CaptionsFitTheirControls();
    void Settings();
};

void WindowTest::StartState() {
    TWindowFixture f;
    f.Show();
    QCOMPARE(f.Window->windowTitle(), QStringLiteral("Orvane"));
    // Fixed size and position on screen.
    QCOMPARE(f.Window->size(), QSize(477, 399));
    QCOMPARE(f.Window->pos(), QPoint(268, 107));
    QCOMPARE(f.InfoLines(), QStringList());
    QCOMPARE(f.PathText(), QString());
    QVERIFY(!f.LoadButton()->isEnabled());
    QCOMPARE(f.ReadyFlags(), uint8_t(0));
    QCOMPARE(f.ActiveDev(), nullptr);
    QVERIFY(!f.Window->findChild<QCheckBox*>("DecFileCreateCB")->isChecked());
    QCOMPARE(f.Window->findChild<QProgressBar*>("TransmissionProgress_Bar")->value(), 0);
    // The focus starts on the device list, so no file check has run.
    QCOMPARE(QApplication::focusWidget(), f.Window->findChild<QListWidget*>("USBVoiceDevLB"));
}

void WindowTest::Controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("accessibleName");

    // The row name doubles as the object name that Controls looks up.
    auto row = [](const char* name, const char* kind, const char* parent, QRect geometry,
                  const char* caption, const char* accessible) {
        QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromLatin1(parent) << geometry
                            << QString::fromLatin1(caption) << QString::fromLatin1(accessible);
    };
    row("USBVoiceDevListGroup", "QGroupBox", "Orvane", {96, 8, 281, 41}, "USB Voice Device list",
        "USB Voice Device list");
    row("USBVoiceDevLB", "QListWidget", "USBVoiceDevListGroup", {48, 16, 185, 17}, "",
        "Voice devices");
    row("InfoPanel", "QPlainTextEdit", "Orvane", {8, 208, 463, 177}, "", "Information panel");
    row("SourceFileGroup", "QGroupBox", "Orvane", {8, 64, 463, 73}, "Source file", "Source file");
    row("SourceFileBrowseBut", "QPushButton", "SourceFileGroup", {200, 43, 57, 17}, "Browse",
        "Browse");
    row("SourceFilePathEdit", "QLineEdit", "SourceFileGroup", {3, 16, 457, 21}, "",
        "Source file path");
    row("Download2Device1But", "QPushButton", "Orvane", {64, 185, 113, 17}, "Load to voice device",
        "Load to voice device");
    row("DecFileCreateCB", "QCheckBox", "Orvane", {56, 152, 145, 17}, "Create decoded wav file",
        "Create decoded wav file");
    row("TransmissionProgress_Bar", "QProgressBar", "Orvane", {224, 186, 233, 16}, "",
        "Transmission progress");
    row("TransmissionProgres_Lab", "QLabel", "Orvane", {224, 167, 105, 13}, "Transmission Progress",
        "Transmission Progress");
}

// Chooses which text counts as the caption for each widget kind; QCheckBox is a QAbstractButton,
// so its text is used, and kinds not listed here, such as QListWidget and QProgressBar, give an
// empty string.
QString CaptionOf(const QWidget* w) {
    if (auto* box = qobject_cast<const QGroupBox*>(w)) {
        return box->title();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return edit->text();
    }
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) {
        return memo->toPlainText();
    }
    return {};
}

void WindowTest::Controls() {
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QString, accessibleName);

    TWindowFixture f;
    f.Show();
    // The current row's tag is the object name.
    const auto* w = f.Window->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // A label takes the size of its caption in the desktop's font; its place stays.
    if (kind == QLatin1String("QLabel")) {
        QCOMPARE(w->pos(), geometry.topLeft());
        QCOMPARE(w->size(), w->sizeHint());
    } else {
        // Every other kind must match the row's rectangle exactly.
        QCOMPARE(w->geometry(), geometry);
    }
    QCOMPARE(CaptionOf(w), caption);
    QCOMPARE(w->accessibleName(), accessibleName);
    QVERIFY(w->isVisible());
}

void WindowTest::ControlsKeepTheirPlaceOnResize() {
    TWindowFixture f;
    f.Show();
    QHash<const QWidget*, QRect> before;
    for (const QWidget* w : f.Window->findChildren<QWidget*>()) {
        before.insert(w, w->geometry());
    }
    // A larger size, then a zero wait so pending layout events can run before the geometries are
    // compared again.
    f.Window->resize(800, 600);
    QTest::qWait(0);
    for (const QWidget* w : f.Window->findChildren<QWidget*>()) {
        // A widget that did not exist before the resize gets an empty rectangle here and fails the
        // compare.
        QCOMPARE(w->geometry(), before.value(w));
    }
}

void WindowTest::TabOrderFollowsTheLayout() {
    TWindowFixture f;
    f.Show();
    const QStringList expected{"USBVoiceDevLB",      "InfoPanel",           "SourceFileBrowseBut",
                               "SourceFilePathEdit", "Download2Device1But", "DecFileCreateCB"};
    // Load is disabled at start, so walk the chain rather than the live focus.
    QStringList chain;
    QWidget* w = f.Window->findChild<QWidget*>("USBVoiceDevLB");
    for (int i = 0; i < expected.size(); ++i, w = w->nextInFocusChain()) {
        // Skips widgets that take no focus or have no name, so only the named controls are
        // compared.
        while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty()) {
            w = w->nextInFocusChain();
        }
        chain << w->objectName();
    }
    QCOMPARE(chain, expected);
}

void WindowTest::CaptionsFitTheirControls() {
    TWindowFixture f;
    f.Show();
    // Buttons need room for their frame; labels and check boxes for their text alone.
    const QFontMetrics metrics(f.Window->font());
    // At most 15 pixels high, so the text fits the 17-pixel controls.
    QVERIFY(metrics.height() <= 15);
    for (const char* name : {"SourceFileBrowseBut", "Download2Device1But"}) {
        const auto* button = f.Window->findChild<QPushButton*>(name);
        // 8 pixels are left for the button frame: Browse, 57 wide, allows text up to 49 pixels.
        QVERIFY2(metrics.horizontalAdvance(button->text()) + 8 <= button->width(), name);
    }
    const auto* check = f.Window->findChild<QCheckBox*>("DecFileCreateCB");
    // 20 pixels are left for the check box indicator.
    QVERIFY(metrics.horizontalAdvance(check->text()) + 20 <= check->width());
    const auto* label = f.Window->findChild<QLabel*>("TransmissionProgres_Lab");
    QVERIFY(metrics.horizontalAdvance(label->text()) <= label->width());
    QVERIFY(metrics.height() <= label->height());
    // The label stays clear of the bar below it and the check box to its left.
    QVERIFY(!label->geometry().intersects(
        f.Window->findChild<QWidget*>("TransmissionProgress_Bar")->geometry()));
    QVERIFY(!label->geometry().intersects(check->geometry()));
}

void WindowTest::Settings() {
    TWindowFixture f;
    f.Show();
    const auto* memo = f.Window->findChild<QPlainTextEdit*>("InfoPanel");
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Both scroll bars show at start, while the panel is still empty.
    QVERIFY(memo->verticalScrollBar()->isVisible());
    QVERIFY(memo->horizontalScrollBar()->isVisible());
    const auto* bar = f.Window->findChild<QProgressBar*>("TransmissionProgress_Bar");
    // The bar shows no percentage text.
    QVERIFY(!bar->isTextVisible());
}

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
