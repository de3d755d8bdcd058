// Writes lines to a log that other processes write at the same time, as a
// second copy of the program does to the day's log.
//
//   log_writer LOG_PATH COPY_NAME LINES
//
// Each line is "<copy name> <number> " and a filler long enough that lines
// written over each other would show.
#include "app/startup/logging.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    QString error;
    if (!open_log_destination(arguments[1], LogLevel::Info, &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    const QString filler(200, QLatin1Char('x'));
    const int lines = arguments[3].toInt();
    for (int number = 0; number < lines; ++number)
        logger().info(QStringLiteral("%1 %2 %3").arg(arguments[2], QString::number(number), filler));
    close_log_destination();
    return 0;
}
