#include "cli/ImportSupport.h"

#include "cli/CliSupport.h"
#include "cli/Interruption.h"

#include <cstdio>

bool TImportOptionSet::Read(const QCommandLineParser& parser, const QString& command,
                            TImportOptions& options) const {
    options.Trim = parser.isSet(Trim);
    if (parser.isSet(Level) && !ParseLevel(parser.value(Level).toStdString(), options)) {
        UsageError(QStringLiteral("%1: --level expects peak, loudness, loudness=LUFS (-70 to 0) "
                                  "or off, not '%2'")
                       .arg(command, parser.value(Level)),
                   command);
        return false;
    }
    return true;
}

QString DescribeImport(const TImportReport& report) {
    return QString::fromStdString(report.Summary());
}

void ReportImportError(const TImportReport& report) {
    std::fprintf(stderr, "orvane-cli: %s\n", DisplayPath(report.Error).toLocal8Bit().constData());
}

QString ConvertForLoad(const QString& source) {
    const std::string target = ConvertedPathFor(NativePath(source));
    TImportOptions options;
    options.Stop = InterruptToken();
    const TImportReport report = ImportSound(NativePath(source), target, options);
    if (report.Stopped) {
        ReportInterrupted(QStringLiteral("converting %1").arg(source), target);
        return {};
    }
    if (!report.Ok) {
        ReportImportError(report);
        return {};
    }
    Report(
        source,
        QStringLiteral("converted into %1: %2").arg(DisplayPath(target), DescribeImport(report)));
    return DisplayPath(target);
}
