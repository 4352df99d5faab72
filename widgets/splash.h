#pragma once
// The device's identity (logo, category, model, serial label, version) and the
// full-screen start-up splash screen that shows it and what the start-up
// waits for.
#include <QSplashScreen>
#include <QWidget>

class QLabel;

class SplashWidget : public QWidget {
    Q_OBJECT
public:
    // w: the logo width.
    explicit SplashWidget(int w, QWidget* parent = nullptr);
    QLabel* logoLabel() const { return logo_; }
    // The category again in the language in force (known once the
    // parameters are read, after the splash came up).
    void retranslate();

private:
    QLabel* logo_;
    QLabel* category_;
};

class BSplashScreen : public QSplashScreen {
    Q_OBJECT
public:
    explicit BSplashScreen(QWidget* parent = nullptr);
    SplashWidget* identity() const { return identity_; }
    QLabel* statusLabel() const { return status_; }
    // Says what the start-up waits for and paints it at once: the start-up
    // holds the GUI thread meanwhile, and no event may run in between (it
    // could reach the main window being built).
    void setStatus(const QString& text);

private:
    SplashWidget* identity_;
    QLabel* status_;
};
