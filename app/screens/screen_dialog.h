#pragma once

#include <QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame that every dialog of the screens shares: the dialog made modal with the title as its
// window title and heading; returns the layout below the heading, where the content goes.
QVBoxLayout* frameDialog(QDialog* dialog, const QString& title);

// A modal dialog of the screens: a title, some content, and the buttons "Cancel" and a
// filled accepting button. The filled button is the default: Enter presses it while it is
// enabled, from anywhere but a multi-line text field. Other buttons leave Enter to it.
class ScreenDialog : public QDialog {
    Q_OBJECT
public:
    ScreenDialog(const QString& title, const QString& acceptLabel, QWidget* parent);

    QVBoxLayout* contentLayout() const { return m_content; }
    // Adds a wrapping text to the content, named "message".
    QLabel* addMessage(const QString& text);
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Shows the dialog without blocking the event loop and completes when it closes:
    // true when it was accepted. The dialog deletes itself afterwards.
    QCoro::Task<bool> run();

private:
    QVBoxLayout* m_content;
    QPushButton* m_accept;
    QPushButton* m_cancel;
};
