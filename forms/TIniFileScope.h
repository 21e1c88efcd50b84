#pragma once

#include "IniFile.h"
#include "TMainForm.h"

#include <memory>

// Opens the settings file into the main form's FIniFile for a handler's work and frees it however the handler ends:
// the file is never held open between handlers.
class TIniFileScope {
public:
    explicit TIniFileScope(TMainForm& form) : FForm(form)
    {
        FForm.FIniFile = std::make_unique<TIniFile>(FForm.IniFileName());
    }
    ~TIniFileScope() { FForm.FIniFile.reset(); }
    TIniFileScope(const TIniFileScope&) = delete;
    TIniFileScope& operator=(const TIniFileScope&) = delete;

    TIniFile& operator*() const { return *FForm.FIniFile; }
    TIniFile* operator->() const { return FForm.FIniFile.get(); }

private:
    TMainForm& FForm;
};
