#pragma once

#include "Exceptions.h"

#include <QObject>

#include <string>
#include <vector>

// The configuration file could not be created ("Cannot create file <path>").
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// Makes sure the configuration file exists: holds the template and writes it where FileName points when there is
// no file yet. An existing file is never touched.
class TWynAppConfig : public QObject {
    Q_OBJECT
public:
    explicit TWynAppConfig(QObject* owner = nullptr);

    // The credit text; assignments are kept apart and never change what Author reads.
    const std::string& Author() const { return FAuthor; }
    void SetAuthor(const std::string& value) { FAssignedAuthor = value; }

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& value) { FFileName = value; }

    const std::vector<std::string>& DefaultConfig() const { return FDefaultConfig; }
    void SetDefaultConfig(const std::vector<std::string>& lines) { FDefaultConfig = lines; }

    bool ConfigFileExists() const;
    // Writes every template line followed by CR LF, as a new file readable by its owner only.
    // Throws EFCreateError "Cannot create file <path>".
    void WriteDefaultConfig() const;

private:
    std::string FAuthor;
    std::string FAssignedAuthor;
    std::string FFileName;
    std::vector<std::string> FDefaultConfig;
};
