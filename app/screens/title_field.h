#pragma once

#include <QLineEdit>

// A script's title, edited in place: Enter or leaving the field keeps the new title, an empty
// one gives way to the title it had. Cut with an ellipsis while it is not being edited.
class TitleField : public QLineEdit {
    Q_OBJECT
public:
    explicit TitleField(const QString& title, QWidget* parent = nullptr);

    // Takes the text as the title (trimmed); an empty text goes back to the title before.
    void commit();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void renamed(const QString& title);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};
