#include "core/platform/process_start.h"

#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A start answers as soon as the system has run the program or refused to; a refusal never waits
// out the limit.
class TestProcessStart : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString script(const QString &name, const QByteArray &text, bool executable) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(text);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void answersAtOnce_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("runs");
        QTest::newRow("runs") << script("fine", "#!/bin/sh\nsleep 30\n", true) << true;
        QTest::newRow("its interpreter is missing")
            << script("orphan", "#!/no/such/interpreter\n", true) << false;
        QTest::newRow("not executable") << script("plain", "#!/bin/sh\n", false) << false;
        QTest::newRow("no such file") << m_dir.filePath("missing") << false;
    }

    void answersAtOnce() {
        QFETCH(QString, program);
        QFETCH(bool, runs);
        QProcess process;
        process.setProgram(program);
        auto answer = std::make_shared<std::optional<bool>>();
        // A limit far beyond the wait below: only the program's own outcome can end the start.
        QCoro::connect(ProcessStart::start(&process, std::chrono::hours(1)), this,
                       [answer](bool started) { *answer = started; });
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 20000);
        QCOMPARE(**answer, runs);
        QCOMPARE(process.state(), runs ? QProcess::Running : QProcess::NotRunning);
        if (!runs)
            QCOMPARE(process.error(), QProcess::FailedToStart);
        process.kill();
        process.waitForFinished();
    }

    // A process deleted while it starts is a failed start, and nothing waits for it.
    void deletedWhileStarting() {
        auto *process = new QProcess(this);
        process->setProgram(script("slow", "#!/bin/sh\nsleep 30\n", true));
        auto answer = std::make_shared<std::optional<bool>>();
        QCoro::connect(ProcessStart::start(process, std::chrono::hours(1)), this,
                       [answer](bool started) { *answer = started; });
        delete process;
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 20000);
        QCOMPARE(**answer, false);
    }
};

NIMBARA_TEST_MAIN(TestProcessStart)
#include "test_process_start.moc"
