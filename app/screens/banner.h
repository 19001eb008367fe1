#pragma once

#include <QPixmap>
#include <QWidget>

// The program's banner picture, scaled to the available width with its proportions kept;
// the word "Quillory" in large type when the picture cannot be loaded.
class Banner : public QWidget {
    Q_OBJECT
public:
    explicit Banner(const QString& picturePath, QWidget* parent = nullptr);

    bool hasPicture() const { return !m_picture.isNull(); }

    bool hasHeightForWidth() const override { return hasPicture(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
};
