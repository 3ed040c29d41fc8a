#include "app/OrvaneApplication.h"

#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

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
    QTRY_COMPARE(boxes, 1);
    QCOMPARE(shown, QStringLiteral("Disk on fire"));

    bool ranAfter = false;
    QTimer::singleShot(0, this, [&] { ranAfter = true; });
    QTRY_VERIFY(ranAfter);
}

int main(int argc, char* argv[]) {
    TOrvaneApplication app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
