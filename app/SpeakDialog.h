#pragma once

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QSpinBox;

// Asks for the text to speak, the voice and the speed; the window then asks where to save.
class TSpeakDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSpeakDialog(QWidget* parent = nullptr);

    QString Text() const;
    QString Voice() const;
    int Speed() const;

private:
    QPlainTextEdit* TextEdit = nullptr;
    QComboBox* VoiceBox = nullptr;
    QSpinBox* SpeedBox = nullptr;
};
