#pragma once

#include <QWidget>

class AppState;
class MicTestPanelState;
class QComboBox;
class QLabel;
class QPushButton;

namespace settings_ui {

// The level bar of the microphone test: the level's fill (red near full scale) and a peak marker.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);

    void setLevels(double levelDb, double peakDb);
    double levelDb() const { return m_levelDb; }
    double peakDb() const { return m_peakDb; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_levelDb;
    double m_peakDb;
};

// A round indicator, green when lit, followed by its label.
class StatusLight : public QWidget {
    Q_OBJECT
public:
    StatusLight(const QString& label, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    void setLit(bool lit);
    bool isLit() const { return m_lit; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    bool m_lit = false;
};

} // namespace settings_ui

// The "Microphone" section of the settings: the input device to record from, and a level test
// with a meter and three lights.
class MicTestPanel : public QWidget {
    Q_OBJECT
public:
    explicit MicTestPanel(AppState& state, QWidget* parent = nullptr);

    MicTestPanelState& state() const { return *m_panelState; }

    // The system-default entry of the device list.
    static QString systemDefaultText();

private:
    void render();
    void fillDevices();

    MicTestPanelState* m_panelState;
    QLabel* m_detecting;
    QLabel* m_deviceError;
    QComboBox* m_devices;
    bool m_devicesFilled = false;
    QPushButton* m_testButton;
    QLabel* m_hint;
    QWidget* m_meterArea;
    settings_ui::LevelMeter* m_meter;
    QList<settings_ui::StatusLight*> m_lights;
    QLabel* m_testError;
};
