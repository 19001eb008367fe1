#pragma once

#include "models/skins.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QSlider;
class QVBoxLayout;

// The building blocks of the settings screen.
namespace settings_ui {

// A titled group: the title in semibold, a thin divider under it, then the controls in a column.
class Section : public QWidget {
    Q_OBJECT
public:
    Section(const QString& title, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    QVBoxLayout* body() const { return m_body; }

private:
    QString m_title;
    QVBoxLayout* m_body;
};

// Keeps the mouse wheel for a scrolling page: over any control of the page that does not have
// the keyboard focus, the wheel scrolls the page instead of changing the control, so scrolling
// past a control never changes a setting by accident. Controls added to the page later follow
// the same rule.
class PageWheel : public QObject {
    Q_OBJECT
public:
    explicit PageWheel(QScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollArea* m_area;
};

// A label, a continuous slider and the formatted value, in one row. The slider moves in steps
// fine enough that any value the user can aim at arrives unrounded.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    using Format = std::function<QString(double)>;
    SliderRow(const QString& label, double min, double max, Format format, QWidget* parent = nullptr);

    // Shows a value without reporting it; one outside the range keeps its text and puts the
    // handle at the nearer end.
    void setValue(double value);
    double value() const { return m_value; }
    QSlider* slider() const { return m_slider; }
    QString shownValue() const;

Q_SIGNALS:
    // The user moved the handle; reported on every movement of a drag.
    void moved(double value);

private:
    void onSliderValue(int position);

    double m_min;
    double m_max;
    double m_value;
    Format m_format;
    QSlider* m_slider;
    QLabel* m_valueLabel;
};

// A tile that previews one skin: "Aa" in the skin's colours above its name. The selected tile
// has an accent border.
class SkinChoice : public QAbstractButton {
    Q_OBJECT
public:
    SkinChoice(const Skin& skin, QWidget* parent = nullptr);

    const Skin& skin() const { return m_skin; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Skin m_skin;
    bool m_selected = false;
};

// An on/off switch drawn as a sliding knob in a rounded track.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The colour of the selected skin tile's border and of other accents.
QColor accent();
// The dark grey of borders and empty tracks.
QColor track();

} // namespace settings_ui
