/*
 * Collects Qt log messages for tests: lines of the "quillory.pass" category and warnings of any
 * category, both under one mutex. Each message is then passed on to the handler in previous, which
 * must be set before handler is installed, since it is called for every message. Tests read with
 * last() and warned() and reset with clear().
 */
#pragma once

#include <QByteArrayView>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>

namespace Quillory::Testing {

// The lines of the pass's logging category, as the program writes them.
struct PassLog
{
    static inline QMutex mutex;
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;

    static inline QStringList warnings; // of every category

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && QByteArrayView(context.category) == "quillory.pass") {
            QMutexLocker lock(&mutex);
            lines.append(message);
        }
        if (type == QtWarningMsg) {
            QMutexLocker lock(&mutex);
            warnings.append(message);
        }
        previous(type, context, message);
    }
    static QString last()
    {
        QMutexLocker lock(&mutex);
        // With no lines, the index is -1 and value() gives an empty string.
        return lines.value(lines.size() - 1);
    }
    static void clear()
    {
        QMutexLocker lock(&mutex);
        lines.clear();
        warnings.clear();
    }
    static bool warned(const QString &text)
    {
        QMutexLocker lock(&mutex);
        // Matches on a part of a warning, so a warning containing more text than given still
        // counts.
        return std::any_of(warnings.cbegin(), warnings.cend(),
                           [&text](const QString &warning) { return warning.contains(text); });
    }
};

} // namespace Quillory::Testing
