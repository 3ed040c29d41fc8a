/*
 * Runs two checks against a live TOrvaneApplication that main builds before qExec: an exception
 * thrown out of an event handler is shown in a modal message box and the event loop keeps
 * dispatching, and the application sets its desktop file name, display name and a drawable icon
 * that new windows take by default.
 */
#include "app/OrvaneApplication.h"

#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

// Throws only for QEvent::User, so posting that event makes the throw happen inside the event
// loop's dispatch.
class TThrower : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("Disk on fire");
        }
        return QObject::event(event);
    }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void ExceptionFromAHandlerIsShownAndTheLoopGoesOn();
    void WindowsCarryOrvanesIconAndDesktopEntry();
};

void ApplicationTest::ExceptionFromAHandlerIsShownAndTheLoopGoesOn() {
    QString shown;
    int boxes = 0;
    // The box is modal: answer it from inside its own loop.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            ++boxes;
            box->accept();
        }
    });
    answer.start(10);

    TThrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // Waits until the timer has found and accepted exactly one box.
    QTRY_COMPARE(boxes, 1);
    QCOMPARE(shown, QStringLiteral("Disk on fire"));

    // A zero-delay timer that still fires shows the loop goes on dispatching after the exception.
    bool ranAfter = false;
    QTimer::singleShot(0, this, [&] { ranAfter = true; });
    QTRY_VERIFY(ranAfter);
}

// A dock ties the window to the desktop entry that started it, and shows Orvane's own icon.
void ApplicationTest::WindowsCarryOrvanesIconAndDesktopEntry() {
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.orvane.Orvane"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Orvane"));
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    // Drawn, not just named: the SVG plugin read the icon.
    const QImage image = icon.pixmap(64, 64).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    int drawn = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0;
    // More than a quarter of the 4096 pixels, over 1024, must be non-transparent; the count is
    // printed on failure.
    QVERIFY2(drawn > 64 * 64 / 4, qPrintable(QString::number(drawn)));
    QWidget window;
    // Equal cache keys show a fresh widget got the application's icon.
    QCOMPARE(window.windowIcon().cacheKey(), icon.cacheKey());
}

int main(int argc, char* argv[]) {
    TOrvaneApplication app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
