#pragma once

#include "TApplication.h"

#include <string>
#include <vector>

// Records what the central handler reports while it lives, instead of showing a box.
class ReporterRecorder {
public:
    struct Report {
        std::string Title;
        std::string Message;
    };

    ReporterRecorder()
        : FPrevious(TApplication::SetReporter([this](const std::string& title, const std::string& message) {
              Reports.push_back({title, message});
          }))
    {
    }
    ~ReporterRecorder() { TApplication::SetReporter(std::move(FPrevious)); }
    ReporterRecorder(const ReporterRecorder&) = delete;
    ReporterRecorder& operator=(const ReporterRecorder&) = delete;

    std::vector<Report> Reports;

private:
    TApplication::Reporter FPrevious;
};
