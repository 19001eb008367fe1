#pragma once

#include <QPixmap>
#include <QWidget>

class QVBoxLayout;

// Fills the widget with a picture scaled to cover it, anchored at the top centre; draws
// nothing when the picture cannot be loaded.
class TitleBackground : public QWidget {
    Q_OBJECT
public:
    explicit TitleBackground(const QString& picturePath, QWidget* parent = nullptr);

    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap m_picture;
    QPixmap m_scaled;
};

// Centres its content in a panel of at most the given width, with a translucent dark fill
// and rounded corners, so that the artwork behind shows around and faintly through it.
class TitlePanel : public QWidget {
    Q_OBJECT
public:
    explicit TitlePanel(int maximumWidth, QWidget* parent = nullptr);

    // The layout that holds the panel's content.
    QVBoxLayout* contentLayout() const { return m_content; }

    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_maximumWidth;
    QVBoxLayout* m_content;
};
