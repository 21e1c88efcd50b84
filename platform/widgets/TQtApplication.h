#pragma once

#include <QApplication>

#include <memory>

// The application object: a QApplication that never quits because its last window closed, whose central handler
// shows errors in a box captioned with the application title, and through which any exception that still escapes
// an event handler is reported instead of unwinding through Qt.
class TQtApplication : public QApplication {
    Q_OBJECT
public:
    TQtApplication(int& argc, char** argv);
    ~TQtApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Brings the most recently active visible window of the program to the front.
    static void BringToFront();
};

// The error box of the central handler: captioned with the title, one OK button.
void ShowApplicationErrorBox(const std::string& title, const std::string& message);
