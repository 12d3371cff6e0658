// The command line, read before the toolkit starts: the meter takes no options of its own.
#include "platform/pm/pm.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

void PmAnswerCommandLine(int argc, char** argv, PCSZ program, PCSZ version, PCSZ description) {
    QStringList arguments;
    for (int k = 0; k < argc; ++k)
        arguments << QString::fromLocal8Bit(argv[k]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    // Not addHelpOption(): its --help-all would list the toolkit's options, which the meter does
    // not take.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption showVersion = parser.addVersionOption();
    const QString name = QString::fromUtf8(program);
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString error =
            parser.errorText().isEmpty()
                ? QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first())
                : parser.errorText();
        std::fprintf(stderr, "%s: %s Try '%s --help'.\n", qPrintable(name), qPrintable(error),
                     qPrintable(name));
        std::exit(2);
    }
    if (parser.isSet(help)) {
        // Without an application object the parser knows no program name to put in the usage.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), name);
        std::fputs(qPrintable(text), stdout);
        std::exit(0);
    }
    if (parser.isSet(showVersion)) {
        std::printf("%s %s\n", program, version);
        std::exit(0);
    }
}
