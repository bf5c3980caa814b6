/*
 * Exercises two in-memory logs: the application log filled through appLog and its per-level
 * helpers, and the API call log filled through addAPICallLog, which can also ask AppContext for an
 * error dialog. Both logs are reached through shared accessors, so entries would carry over from
 * one test to the next if init did not empty them first. The tests count absolute sizes and rely
 * on that. Signals are observed with QSignalSpy objects that must exist before the call under
 * test, because a spy records nothing emitted earlier.
 */
#include "core/base/app_log.h"
#include "core/rc/api_call_log.h"
#include "core/rc/app_context.h"
#include "support/isolated_environment.h"

#include <QSignalSpy>

#include <stdexcept>

class TestAppLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function, so a test may expect its first entry at index
    // 0.
    void init() {
        AppLogger::instance()->clear();
        apiCallLogProvider()->clear();
    }

    void knownLevelsNeverFail() {
        // One entry per known level, then six from the helpers. The total of 12 therefore fixes
        // the number of levels at six, puts appLogDebug at index 6 and appLogError at 6 + 3 = 9.
        for (const QString &level : AppLogger::levels()) {
            appLog(level, QStringLiteral("line at ") + level);
        }
        appLogDebug(QStringLiteral("d"));
        appLogInfo(QStringLiteral("i"));
        appLogWarning(QStringLiteral("w"));
        appLogError(QStringLiteral("e"));
        appLogVerbose(QStringLiteral("v"));
        appLogCritical(QStringLiteral("c"));
        const auto entries = AppLogger::instance()->entries();
        QCOMPARE(entries.size(), 12);
        QCOMPARE(entries.at(6).level, QStringLiteral("debug"));
        QCOMPARE(entries.at(9).level, QStringLiteral("error"));
        QCOMPARE(entries.at(9).message, QStringLiteral("e"));
        QVERIFY(entries.at(9).time.isValid());
    }

    void unknownLevelThrows() {
        try {
            appLog(QStringLiteral("notice"), QStringLiteral("x"));
            // QFAIL records the failure and leaves the function, so the size check below only runs
            // after the exception was caught.
            QFAIL("no exception");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid log level: notice"));
        }
        // A rejected level must throw before anything is stored.
        QCOMPARE(AppLogger::instance()->size(), 0);
    }

    void historyKeepsLast1000() {
        // Writes 0 to 1000, one more than the history holds, so exactly the oldest entry, "0", has
        // to go.
        for (int i = 0; i < 1001; ++i) {
            appLogInfo(QString::number(i));
        }
        const auto entries = AppLogger::instance()->entries();
        QCOMPARE(entries.size(), 1000);
        QCOMPARE(entries.first().message, QStringLiteral("1"));
        QCOMPARE(entries.last().message, QStringLiteral("1000"));
    }

    void signalsOnChange() {
        QSignalSpy added(AppLogger::instance(), &AppLogger::entryAdded);
        QSignalSpy changed(AppLogger::instance(), &AppLogger::changed);
        appLogWarning(QStringLiteral("careful"));
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().first().value<AppLogEntry>().message, QStringLiteral("careful"));
        QCOMPARE(changed.size(), 1);
        // Clearing announces a change as well, which brings the count from 1 to 2.
        AppLogger::instance()->clear();
        QCOMPARE(changed.size(), 2);
    }

    void statusTextForm() {
        QCOMPARE(operationStatusText(OperationStatus::success),
                 QStringLiteral("OperationStatus.success"));
        QCOMPARE(operationStatusText(OperationStatus::failed),
                 QStringLiteral("OperationStatus.failed"));
        QCOMPARE(operationStatusText(OperationStatus::exception),
                 QStringLiteral("OperationStatus.exception"));
    }

    void noContextRecordsNothing() {
        // The spy watches the real context although the call passes null, so falling back to the
        // instance would be noticed.
        QSignalSpy dialog(AppContext::instance(), &AppContext::networkErrorDialogRequested);
        addAPICallLog(nullptr, QStringLiteral("ERROR"), QStringLiteral("Delete"),
                      OperationStatus::failed, QStringLiteral("Status Code: 500"), true);
        QVERIFY(apiCallLogProvider()->state().isEmpty());
        QCOMPARE(dialog.size(), 0);
    }

    void laterEntryFirst() {
        QSignalSpy changed(apiCallLogProvider(), &APICallLogNotifier::stateChanged);
        addAPICallLog(AppContext::instance(), QStringLiteral("INFO"), QStringLiteral("Copy"),
                      OperationStatus::success, QStringLiteral("{\"jobid\":1}"));
        addAPICallLog(AppContext::instance(), QStringLiteral("ERROR"), QStringLiteral("Mount"),
                      OperationStatus::exception, QStringLiteral("refused"));
        // Newest first: Mount was added second and sits at index 0, Copy has moved to index 1.
        const auto &state = apiCallLogProvider()->state();
        QCOMPARE(state.size(), 2);
        QCOMPARE(state.at(0).operation, QStringLiteral("Mount"));
        QCOMPARE(state.at(0).status, OperationStatus::exception);
        QCOMPARE(state.at(1).operation, QStringLiteral("Copy"));
        QCOMPARE(state.at(1).level, QStringLiteral("INFO"));
        QCOMPARE(changed.size(), 2);
        apiCallLogProvider()->clear();
        QVERIFY(apiCallLogProvider()->state().isEmpty());
    }

    void successNeverOpensDialog() {
        QSignalSpy dialog(AppContext::instance(), &AppContext::networkErrorDialogRequested);
        // The final true requests a dialog, yet a success must only be recorded.
        addAPICallLog(AppContext::instance(), QStringLiteral("INFO"), QStringLiteral("Copy"),
                      OperationStatus::success, QString(), true);
        QCOMPARE(dialog.size(), 0);
        QCOMPARE(apiCallLogProvider()->state().size(), 1);
    }

    void failureAsksForDialogOnlyWhenAsked() {
        QSignalSpy dialog(AppContext::instance(), &AppContext::networkErrorDialogRequested);
        addAPICallLog(AppContext::instance(), QStringLiteral("ERROR"), QStringLiteral("Delete"),
                      OperationStatus::failed, QStringLiteral("Status Code: 500"));
        QCOMPARE(dialog.size(), 0);
        // The same failure with the flag set. The spy was still at 0 after the first call, so the
        // single request belongs to this one.
        addAPICallLog(AppContext::instance(), QStringLiteral("ERROR"), QStringLiteral("Delete"),
                      OperationStatus::failed, QStringLiteral("Status Code: 500"), true);
        QCOMPARE(dialog.size(), 1);
        QCOMPARE(dialog.first().first().toString(),
                 QStringLiteral("API Call: ERROR for Delete with status OperationStatus.failed.\n\n"
                                "Details: Status Code: 500"));
    }
};

NIMBARA_TEST_MAIN(TestAppLog)
#include "test_app_log.moc"
