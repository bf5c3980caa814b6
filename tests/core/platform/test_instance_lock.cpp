#include "core/platform/instance_lock.h"

#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The number of a process that has ended (and was reaped).
qint64 deadPid() {
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// A lock file as Qt writes it, naming the process pid.
QByteArray lockNaming(const QString &folder, qint64 pid) {
    const QString path = QDir(folder).filePath(QStringLiteral("model.lock"));
    QLockFile model(path);
    model.tryLock(0);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QList<QByteArray> lines = file.readAll().split('\n');
    model.unlock();
    lines[0] = QByteArray::number(pid);
    return lines.join('\n');
}

void write(const QString &path, const QByteArray &content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// The lock that keeps the user to one main process: what a killed run leaves never stops a
// start, a process that runs keeps the lock.
class TestInstanceLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leftoversOfAKilledRunAreTakenOver_data() {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("removal");
        QTest::addColumn<bool>("taken");
        // "dead": names a process that is gone; "live": names this one; "empty": names none.
        QTest::newRow("removal lock left empty beside a dead holder's") << "dead"
                                                                        << "empty" << true;
        QTest::newRow("removal lock of a dead run beside a dead holder's") << "dead"
                                                                           << "dead" << true;
        QTest::newRow("removal lock left alone") << ""
                                                 << "empty" << true;
        QTest::newRow("lock left half-written") << "empty"
                                                << "" << true;
        QTest::newRow("dead holder") << "dead"
                                     << "" << true;
        QTest::newRow("live holder") << "live"
                                     << "" << false;
        QTest::newRow("live holder beside a leftover removal lock") << "live"
                                                                    << "empty" << false;
    }

    void leftoversOfAKilledRunAreTakenOver() {
        QFETCH(QString, lock);
        QFETCH(QString, removal);
        QFETCH(bool, taken);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("nimbara-main.lock"));
        const auto content = [&](const QString &kind) {
            if (kind == QLatin1String("dead"))
                return lockNaming(folder.path(), deadPid());
            if (kind == QLatin1String("live"))
                return lockNaming(folder.path(), qint64(::getpid()));
            return QByteArray();
        };
        if (!lock.isEmpty())
            write(path, content(lock));
        if (!removal.isEmpty())
            write(path + QStringLiteral(".rmlock"), content(removal));

        const InstanceLockFile::Attempt attempt =
            InstanceLockFile::take(path, std::chrono::milliseconds(200));
        QCOMPARE(attempt.result,
                 taken ? InstanceLockFile::Result::taken : InstanceLockFile::Result::heldByAnother);
        if (!taken)
            return;
        // Held now by this process: another start is refused.
        QLockFile second(path);
        second.setStaleLockTime(0);
        QVERIFY(!second.tryLock(0));
        InstanceLockFile::release();
        QVERIFY(!QFile::exists(path));
    }
};

NIMBARA_TEST_MAIN(TestInstanceLock)
#include "test_instance_lock.moc"
