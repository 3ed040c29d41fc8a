#pragma once

#include "import/SoundImport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

// What convert, say and load --convert share: the level and trim options, and the conversion
// of one file with its messages.

struct TImportOptionSet {
    QCommandLineOption Level{QStringLiteral("level"),
                             QStringLiteral("peak (the loudest sample at -1 dBFS, the default), "
                                            "loudness[=LUFS] (integrated loudness, -16 LUFS "
                                            "unless given, no sample past -1 dBFS) or off."),
                             QStringLiteral("MODE")};
    QCommandLineOption Trim{QStringLiteral("trim"),
                            QStringLiteral("Cut leading and trailing silence (below -50 dBFS), "
                                           "keeping 50 ms.")};

    void AddTo(QCommandLineParser& parser) const { parser.addOptions({Level, Trim}); }
    // False after a usage message when --level is none of the modes.
    bool Read(const QCommandLineParser& parser, const QString& command,
              TImportOptions& options) const;
};

// "What it was -> what it became" for a finished conversion.
QString DescribeImport(const TImportReport& report);
// Prints the importer's error on standard error.
void ReportImportError(const TImportReport& report);

// Converts `source` into NAME_8k.wav beside it for a load, saying so on standard error; the new
// path, or empty after a message.
QString ConvertForLoad(const QString& source);
