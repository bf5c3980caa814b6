/*
 * Guards the wording of the translations. A table of fixed texts is compared, entry by entry, with
 * the message file in the resources and with the catalogue looked up for the same locale, so the
 * two must agree. Other tests compare each translation's keys with the English file, limit how
 * many texts may equal the English ones, keep the buttons of the stop question distinct, and
 * search Traditional Chinese for simplified characters. messageFile() gives the raw JSON and
 * catalogue() the lookup object, and both take the same locale names, such as "zh_TW".
 */
#include "core/l10n/app_localizations.h"
#include "core/l10n/filter_category_names.h"
#include "core/l10n/interface_language.h"
#include "support/isolated_environment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <iterator>

namespace {

// One row of the table below. The locale and the key together identify a row, and
// everyFixedTextIsListedOnce() refuses a second row with the same pair, so a text is changed in
// place and not added again.
struct FixedText {
    // Used in two ways: whole, as the name of the message file, and split at the underscore into
    // language and region for the catalogue. It therefore has to be spelled as the file is,
    // "zh_TW" and not "zh-TW".
    const char *localeName;
    // The first dot separates the key from the plural form, so the key itself cannot contain one.
    // Without a dot the row is treated as a plain text.
    const char *key; // a plural form is named "<key>.zero", "<key>.one" or "<key>.other"
    // Read as UTF-8, so this source file has to stay in that encoding. Placeholders such as {1}
    // are written as they stand in the message file, before any value is filled in.
    const char *text;
};

// The texts each translation must show word for word: the wording that screens, help pages and
// users already know, down to the punctuation, the spaces and the line breaks ("\n").
// clang-format off
const FixedText kFixedTexts[] = {
    // German
    {"de", "addRemoteCLIMsg", "Derzeit kann {1} nur über die Befehlszeilenschnittstelle (CLI) hinzugefügt werden"},
    {"de", "allDataRetrieved", "Alle Daten abgerufen ({1} / {2} verglichen)"},
    {"de", "apiCallError", "API-Aufruf: ERROR für {3} mit Status {4}.\n\nDetails: {1}"},
    {"de", "autoMountDescriptionTooltipMsg", "Wenn diese Option aktiviert ist, wird das Remote beim Neustart von Nimbara erneut eingehängt, auch wenn es zuvor manuell ausgehängt wurde.\nDeaktivieren Sie diese Option, wenn das Remote nicht automatisch eingehängt werden soll."},
    {"de", "bisync", "Bi-sync"},
    {"de", "bytes", "Bytes"},
    {"de", "compare", "Vergleichen"},
    {"de", "completedSyncFromTo", "Synchronisierung von {2} nach {1} abgeschlossen"},
    {"de", "confirmDelete", "Löschen bestätigen"},
    {"de", "confirmDeleteItems", "Sind Sie sicher, dass Sie {1} Element(e) löschen möchten?"},
    {"de", "confirmDeleteThisJob", "Möchten Sie {1} wirklich löschen?"},
    {"de", "confirmDragAndDropCopyText", "Sind Sie sicher, dass Sie {1} Element(e) nach {2} kopieren möchten?"},
    {"de", "confirmDragAndDropMoveText", "Sind Sie sicher, dass Sie {1} Element(e) nach {2} verschieben möchten?"},
    {"de", "continueMsg", "Weiter"},
    {"de", "copyingItems", "{1}/{2} Elemente werden kopiert."},
    {"de", "copyItemsLeft", "{1} Elemente nach links kopieren."},
    {"de", "copyItemsRight", "{1} Elemente nach rechts kopieren."},
    {"de", "copyMultipleItems", "{1} Element(e) kopieren"},
    {"de", "createDirectoryUnder", "Verzeichnis unter {1} erstellen"},
    {"de", "cutMultipleItems", "{1} Element(e) ausschneiden"},
    {"de", "dataRetrieved", "Daten abgerufen ({1} / {2} verglichen)"},
    {"de", "deleteAllHistory", "Möchten Sie wirklich den gesamten Verlauf von {1} löschen?"},
    {"de", "deleteItems", "{1} Elemente löschen."},
    {"de", "deleteMultipleItems", "{1} Element(e) löschen"},
    {"de", "destination", "Ziel"},
    {"de", "details", "Details"},
    {"de", "differIdenticalFiles", "Unterschiedliche Dateien: {1}\nIdentische Dateien: {2}"},
    {"de", "download", "Download"},
    {"de", "duplicateNamesAskToRename", "Wenn Sie sich für eine Umbenennung entscheiden, fügt Nimbara automatisch eine Zahl an das Ende jedes doppelten Namens an, um ihn eindeutig zu machen.\n\nWenn Sie z. B. zwei Dateien namens 'example.txt' haben, werden diese in 'example-1.txt' und 'example-2.txt' umbenannt.\n\nDateien mit gleicher Größe und gleichem Hash werden als identisch betrachtet und entfernt. Ordner mit dem gleichen Namen werden zusammengeführt und deren Inhalte kombiniert.\n\nMöchten Sie mit der Umbenennung der doppelten Namen fortfahren?"},
    {"de", "duplicateNamesFoundMessage", "Die folgenden Namen werden von mehreren Dateien oder Ordnern verwendet.\n\nDa Nimbara Elemente anhand ihres Namens identifiziert, kann dies zu unerwartetem Verhalten bei Dateioperationen führen."},
    {"de", "error", "Fehler"},
    {"de", "errors", "Fehler"},
    {"de", "exit", "Beenden"},
    {"de", "failedToStartRcloneOnPort", "Rclone-Prozess konnte auf Port {1} nicht gestartet werden."},
    {"de", "feedback", "Feedback"},
    {"de", "filter", "Filter"},
    {"de", "historyOfJobName", "Verlauf von {1}"},
    {"de", "itemsSelected", "{1} Elemente ausgewählt."},
    {"de", "job", "Auftrag"},
    {"de", "jobError", "Job {1} ist auf Fehler gestoßen. Bitte überprüfen Sie die Protokolle."},
    {"de", "jobExportSuccessMsg", "Aktuelle Jobkonfigurationen wurden erfolgreich gespeichert.\n\nDateiname: {1}\nRemote: {3}\nPfad: {2}"},
    {"de", "jobImportSuccessMsg", "Job erfolgreich importiert.\n\nDateiname: {1}\nRemote: {3}\nPfad: {2}"},
    {"de", "jobs", "Jobs"},
    {"de", "jobStartedMessage", "Job {1} gestartet."},
    {"de", "launchAtLoginSubtitle", "Nimbara beim Benutzer-Login automatisch starten."},
    {"de", "layout", "Layout"},
    {"de", "leftRightOnlyFiles", "Nur links: {1} Dateien\nNur rechts: {2} Dateien"},
    {"de", "localDisk", "Lokale Festplatte"},
    {"de", "mount", "Einbinden"},
    {"de", "mountManager", "Einbindungs-manager"},
    {"de", "name", "Name"},
    {"de", "next", "Weiter"},
    {"de", "nFiles.zero", "Keine Dateien"},
    {"de", "nFiles.one", "1 Datei"},
    {"de", "nFiles.other", "{1} Dateien"},
    {"de", "nFolders.zero", "Keine Ordner"},
    {"de", "nFolders.one", "1 Ordner"},
    {"de", "nFolders.other", "{1} Ordner"},
    {"de", "ok", "OK"},
    {"de", "operationError", "Fehler während der {1} Anfrage."},
    {"de", "operationFail", "{1} Anfrage konnte nicht abgeschlossen werden."},
    {"de", "operationSuccess", "{1} Anfrage erfolgreich abgeschlossen."},
    {"de", "pasteMultipleItems", "{1} Element(e) einfügen"},
    {"de", "rcloneIsAlreadyRunningOnPort", "Rclone läuft bereits auf Port {1}."},
    {"de", "rcloneSelfUpdateFailed", "Rclone-Selbstaktualisierung fehlgeschlagen: {1}"},
    {"de", "remote", "Remote"},
    {"de", "remoteDeleteAliasWarning", "Dieses Remote wurde verwendet, um Alias-Remotes zu erstellen: {1}.\n\nBitte löschen Sie zuerst die Alias-Remotes, bevor Sie dieses Remote löschen."},
    {"de", "remoteManager", "Remote-Manager"},
    {"de", "schedulingMinute", "Minute"},
    {"de", "startMinimizedSubtitle", "Nimbara minimiert im System-Tray starten."},
    {"de", "status", "Status"},
    {"de", "stopRcloneOnAppExitSubtitle", "Beim Schließen von Nimbara den eingebetteten Rclone-Prozess beenden."},
    {"de", "sureToDelete", "Möchten Sie {1} wirklich löschen?"},
    {"de", "sync", "Synchronisieren"},
    {"de", "target", "Ziel"},
    {"de", "unmount", "Aushängen"},
    {"de", "version", "Version"},
    // Spanish
    {"es", "addJob", "Añadir trabajo"},
    {"es", "addNewRemoteName", "p. ej., Mi [Remote Name]"},
    {"es", "addRemote", "Agregar remoto"},
    {"es", "addRemoteCLIMsg", "Actualmente, {1} solo se puede agregar mediante la interfaz de línea de comandos (CLI)"},
    {"es", "address", "Dirección"},
    {"es", "addressLabel", "Dirección"},
    {"es", "allDataRetrieved", "Todos los datos recuperados ({1} / {2} comparados)"},
    {"es", "apiCallError", "Llamada API: ERROR para {3} con estado {4}.\n\nDetalles: {1}"},
    {"es", "autoMountDescriptionTooltipMsg", "Si esta opción está habilitada, el remoto se montará nuevamente cuando Nimbara se reinicie, incluso si lo desmontaste manualmente antes.\nDesactiva esta opción si no deseas que el remoto se monte automáticamente."},
    {"es", "bisync", "Bi-sync"},
    {"es", "browse", "Navegar"},
    {"es", "bytes", "Bytes"},
    {"es", "compareSelectRemoteAndPath", "Para realizar una comparación, debes seleccionar dos remotos y rutas diferentes."},
    {"es", "completedSyncFromTo", "Sincronización completada de {2} a {1}"},
    {"es", "confirmDeleteItems", "¿Está seguro de que desea eliminar {1} elemento(s)?"},
    {"es", "confirmDeleteThisJob", "¿Estás seguro de que deseas eliminar {1}?"},
    {"es", "confirmDragAndDropCopyText", "¿Estás seguro de que quieres copiar {1} elemento(s) a {2}?"},
    {"es", "confirmDragAndDropMoveText", "¿Estás seguro de que quieres mover {1} elemento(s) a {2}?"},
    {"es", "copyingItems", "Copiando {1}/{2} elementos."},
    {"es", "copyItemsLeft", "Copiar {1} elementos a la izquierda."},
    {"es", "copyItemsRight", "Copiar {1} elementos a la derecha."},
    {"es", "copyMultipleItems", "Copiar {1} elemento(s)"},
    {"es", "createDirectoryUnder", "Crear directorio en {1}"},
    {"es", "cutMultipleItems", "Cortar {1} elemento(s)"},
    {"es", "dataRetrieved", "Datos recuperados ({1} / {2} comparados)"},
    {"es", "delete", "Eliminar"},
    {"es", "deleteAllHistory", "¿Está seguro de que desea eliminar todo el historial de {1}?"},
    {"es", "deleteItems", "Eliminar {1} elementos."},
    {"es", "deleteMultipleItems", "Eliminar {1} elemento(s)"},
    {"es", "differIdenticalFiles", "Archivos diferentes: {1}\nArchivos idénticos: {2}"},
    {"es", "duplicateNamesAskToRename", "Si elige renombrarlos, Nimbara añadirá automáticamente un número al final de cada nombre duplicado para hacerlos únicos.\n\nPor ejemplo, si tiene dos archivos llamados 'example.txt', se renombrarán como 'example-1.txt' y 'example-2.txt'.\n\nLos archivos con el mismo tamaño y hash se considerarán idénticos y se eliminarán. Las carpetas con el mismo nombre se fusionarán y su contenido se combinará.\n\n¿Desea continuar con el cambio de nombre de los elementos duplicados?"},
    {"es", "duplicateNamesFoundMessage", "Los siguientes nombres están siendo usados por varios archivos o carpetas.\n\nEsto puede causar comportamientos inesperados durante las operaciones de archivos, ya que Nimbara identifica los elementos por su nombre."},
    {"es", "elapsedTime", "Tiempo transcurrido"},
    {"es", "embeddedRclone", "Rclone integrado"},
    {"es", "error", "Error"},
    {"es", "failedToStartRcloneOnPort", "No se pudo iniciar el proceso de rclone en el puerto {1}."},
    {"es", "general", "General"},
    {"es", "historyOfJobName", "Historial de {1}"},
    {"es", "itemsSelected", "{1} elementos seleccionados."},
    {"es", "job", "Trabajo"},
    {"es", "jobError", "El trabajo {1} encontró errores. Por favor, revise los registros."},
    {"es", "jobExportSuccessMsg", "La configuración actual del trabajo se ha guardado correctamente.\n\nNombre del archivo: {1}\nRemoto: {3}\nRuta: {2}"},
    {"es", "jobImportSuccessMsg", "Trabajo importado correctamente.\n\nNombre del archivo: {1}\nRemoto: {3}\nRuta: {2}"},
    {"es", "jobManager", "Gestor de trabajos"},
    {"es", "jobStartedMessage", "Trabajo {1} iniciado."},
    {"es", "launchAtLoginSubtitle", "Iniciar Nimbara automáticamente al iniciar sesión."},
    {"es", "leftRightOnlyFiles", "Solo izquierda: {1} archivos\nSolo derecha: {2} archivos"},
    {"es", "manual", "Manual"},
    {"es", "mount", "Montar"},
    {"es", "mountManager", "Administrador de montaje"},
    {"es", "mountManagerMenuBar", "Admin. de montaje"},
    {"es", "navigate", "Navegar"},
    {"es", "newRemote", "Nuevo remoto"},
    {"es", "newRemoteMenuBar", "Nuevo\nremoto"},
    {"es", "nFiles.zero", "No hay archivos"},
    {"es", "nFiles.one", "1 archivo"},
    {"es", "nFiles.other", "{1} archivos"},
    {"es", "nFolders.zero", "No hay carpetas"},
    {"es", "nFolders.one", "1 carpeta"},
    {"es", "nFolders.other", "{1} carpetas"},
    {"es", "ok", "OK"},
    {"es", "operationError", "Error durante la solicitud de {1}."},
    {"es", "operationFail", "No se pudo completar la solicitud de {1}."},
    {"es", "operationSuccess", "{1} solicitud completada con éxito."},
    {"es", "pasteMultipleItems", "Pegar {1} elemento(s)"},
    {"es", "pleaseSelectARemote", "Por favor, seleccione un remoto"},
    {"es", "rcloneIsAlreadyRunningOnPort", "rclone ya se está ejecutando en el puerto {1}."},
    {"es", "rcloneSelfUpdateFailed", "Error en la autoactualización de rclone: {1}"},
    {"es", "remote", "Remoto"},
    {"es", "remoteDeleteAliasWarning", "Este remoto se utilizó para crear los remotos Alias: {1}.\n\nElimine primero los remotos Alias antes de eliminar este remoto."},
    {"es", "remoteManager", "Administrador remoto"},
    {"es", "remoteManagerMenuBar", "Admin. remoto"},
    {"es", "remoteName", "Nombre del remoto"},
    {"es", "remove", "Eliminar"},
    {"es", "schedulingHour", "Hora"},
    {"es", "startMinimizedSubtitle", "Iniciar Nimbara en la bandeja del sistema en lugar de abrir una ventana."},
    {"es", "stopRcloneOnAppExitSubtitle", "Terminar el proceso de rclone integrado al cerrar Nimbara."},
    {"es", "sureToDelete", "¿Estás seguro de que deseas eliminar {1}?"},
    {"es", "time", "Hora"},
    {"es", "timeSpent", "Tiempo transcurrido"},
    // French
    {"fr", "addJob", "Ajouter un emploi"},
    {"fr", "addNewRemoteName", "ex. Mon [Remote Name]"},
    {"fr", "addRemote", "Ajouter un remote"},
    {"fr", "addRemoteCLIMsg", "Actuellement, {1} ne peut être ajouté que via l’interface en ligne de commande (CLI)"},
    {"fr", "address", "Adresse"},
    {"fr", "addressLabel", "Adresse"},
    {"fr", "allDataRetrieved", "Toutes les données récupérées ({1} / {2} comparés)"},
    {"fr", "apiCallError", "Appel API : ERROR pour {3} avec le statut {4}.\n\nDétails : {1}"},
    {"fr", "autoMountDescriptionTooltipMsg", "Si cette option est activée, le remote sera monté à nouveau au redémarrage de Nimbara, même si vous l'avez démonté manuellement auparavant.\nDésactivez cette option si vous ne souhaitez pas que le remote se monte automatiquement."},
    {"fr", "bisync", "Bi-sync"},
    {"fr", "cannotDeleteMounted", "Impossible de supprimer un remote monté"},
    {"fr", "compareTransferCancel", "Le travail en cours sera arrêté. Voulez-vous continuer?"},
    {"fr", "completedSyncFromTo", "Synchronisation terminée de {2} à {1}"},
    {"fr", "confirmDeleteItems", "Êtes-vous sûr de vouloir supprimer {1} élément(s) ?"},
    {"fr", "confirmDeleteThisJob", "Êtes-vous sûr de vouloir supprimer {1} ?"},
    {"fr", "confirmDragAndDropCopyText", "Êtes-vous sûr de vouloir copier {1} élément(s) vers {2} ?"},
    {"fr", "confirmDragAndDropMoveText", "Êtes-vous sûr de vouloir déplacer {1} élément(s) vers {2} ?"},
    {"fr", "copyingItems", "Copie de {1}/{2} éléments."},
    {"fr", "copyItemsLeft", "Copier {1} éléments vers la gauche."},
    {"fr", "copyItemsRight", "Copier {1} éléments vers la droite."},
    {"fr", "copyMultipleItems", "Copier {1} élément(s)"},
    {"fr", "createDirectoryUnder", "Créer un répertoire sous {1}"},
    {"fr", "cutMultipleItems", "Couper {1} élément(s)"},
    {"fr", "dataRetrieved", "Données récupérées ({1} / {2} comparés)"},
    {"fr", "delete", "Supprimer"},
    {"fr", "deleteAllHistory", "Êtes-vous sûr de vouloir supprimer tout l'historique de {1} ?"},
    {"fr", "deleteItems", "Supprimer {1} éléments."},
    {"fr", "deleteMultipleItems", "Supprimer {1} élément(s)"},
    {"fr", "destination", "Destination"},
    {"fr", "diagnostics", "Diagnostics"},
    {"fr", "differIdenticalFiles", "Fichiers différents : {1}\nFichiers identiques : {2}"},
    {"fr", "duplicateNamesAskToRename", "Si vous choisissez de les renommer, Nimbara ajoutera automatiquement un numéro à la fin de chaque nom en double pour les rendre uniques.\n\nPar exemple, si vous avez deux fichiers nommés 'example.txt', ils seront renommés en 'example-1.txt' et 'example-2.txt'.\n\nLes fichiers ayant la même taille et le même hachage seront considérés comme identiques et seront supprimés. Les dossiers portant le même nom seront fusionnés et leur contenu sera combiné.\n\nSouhaitez-vous procéder au renommage des noms en double ?"},
    {"fr", "duplicateNamesFoundMessage", "Les noms suivants sont utilisés par plusieurs fichiers ou dossiers.\n\nCela peut entraîner un comportement inattendu lors des opérations sur les fichiers, car Nimbara identifie les éléments par leur nom."},
    {"fr", "editRemote", "Modifier à distance"},
    {"fr", "embeddedRclone", "Rclone intégré"},
    {"fr", "failedToStartRcloneOnPort", "Échec du démarrage de rclone sur le port {1}."},
    {"fr", "historyOfJobName", "Historique de {1}"},
    {"fr", "interfacesAndNotifications", "Interfaces & Notifications"},
    {"fr", "itemsSelected", "{1} éléments sélectionnés."},
    {"fr", "job", "Tâche"},
    {"fr", "jobError", "Le travail {1} a rencontré des erreurs. Veuillez vérifier les journaux."},
    {"fr", "jobExportSuccessMsg", "Les configurations actuelles du travail ont été enregistrées avec succès.\n\nNom du fichier : {1}\nRemote : {3}\nChemin : {2}"},
    {"fr", "jobImportSuccessMsg", "Tâche importée avec succès.\n\nNom du fichier : {1}\nRemote : {3}\nChemin : {2}"},
    {"fr", "jobs", "Travaux"},
    {"fr", "jobStartedMessage", "Tâche {1} démarrée."},
    {"fr", "launchAtLoginSubtitle", "Lancer Nimbara automatiquement à la connexion de l’utilisateur."},
    {"fr", "leftRightOnlyFiles", "Uniquement à gauche : {1} fichiers\nUniquement à droite : {2} fichiers"},
    {"fr", "message", "Message"},
    {"fr", "minutes", "minutes"},
    {"fr", "mountManager", "Gestionnaire de montage"},
    {"fr", "mountManagerMenuBar", "Gestionnaire de montage"},
    {"fr", "newRemote", "Nouveau distant"},
    {"fr", "newRemoteMenuBar", "Nouveau\ndistant"},
    {"fr", "nFiles.zero", "Aucun fichier"},
    {"fr", "nFiles.one", "1 fichier"},
    {"fr", "nFiles.other", "{1} fichiers"},
    {"fr", "nFolders.zero", "Aucun dossier"},
    {"fr", "nFolders.one", "1 dossier"},
    {"fr", "nFolders.other", "{1} dossiers"},
    {"fr", "ok", "OK"},
    {"fr", "operationError", "Erreur lors de la demande de {1}."},
    {"fr", "operationFail", "Échec de la demande de {1}."},
    {"fr", "operationSuccess", "{1} demande terminée avec succès."},
    {"fr", "pasteMultipleItems", "Coller {1} élément(s)"},
    {"fr", "performance", "Performance"},
    {"fr", "pleaseSelectARemote", "Veuillez sélectionner un stockage distant"},
    {"fr", "rcloneIsAlreadyRunningOnPort", "Rclone est déjà en cours d’exécution sur le port {1}."},
    {"fr", "rcloneSelfUpdateFailed", "Échec de la mise à jour automatique de rclone : {1}"},
    {"fr", "remote", "Distant"},
    {"fr", "remoteDeleteAliasWarning", "Ce remote a été utilisé pour créer les remotes Alias : {1}.\n\nVeuillez d'abord supprimer les remotes Alias avant de supprimer ce remote."},
    {"fr", "remoteManager", "Gestionnaire distant"},
    {"fr", "remoteManagerMenuBar", "Gestionnaire distant"},
    {"fr", "remoteName", "Nom du distant"},
    {"fr", "remove", "Supprimer"},
    {"fr", "saveToJobs", "Enregistrer dans les emplois"},
    {"fr", "schedulingHour", "Heure"},
    {"fr", "schedulingMinute", "Minute"},
    {"fr", "source", "Source"},
    {"fr", "startMinimizedSubtitle", "Démarrer Nimbara dans la barre système sans ouvrir de fenêtre."},
    {"fr", "stopRcloneOnAppExitSubtitle", "Arrêter le processus rclone intégré lorsque Nimbara est fermé."},
    {"fr", "sureToDelete", "Êtes-vous sûr de vouloir supprimer {1} ?"},
    {"fr", "time", "Heure"},
    {"fr", "type", "Type"},
    {"fr", "version", "Version"},
    // Japanese
    {"ja", "addNewRemoteName", "例: My [Remote Name]"},
    {"ja", "addRemoteCLIMsg", "現在、{1} はコマンドラインインターフェース（CLI）でのみ追加できます"},
    {"ja", "address", "アドレス"},
    {"ja", "addressLabel", "アドレス"},
    {"ja", "allDataRetrieved", "すべてのデータ取得完了 ({1} / {2} 比較済み)"},
    {"ja", "apiCallError", "API コール: {3} の ERROR、ステータス: {4}。\n\n詳細: {1}"},
    {"ja", "autoMountDescriptionTooltipMsg", "このオプションを有効にすると、以前に手動でアンマウントした場合でも、Nimbara を再起動したときにリモートが再度マウントされます。\nリモートを自動でマウントしたくない場合は、このオプションを無効にしてください。"},
    {"ja", "bisync", "Bi-sync"},
    {"ja", "completedSyncFromTo", "{2} から {1} への同期が完了しました"},
    {"ja", "confirmDeleteItems", "{1} 個の項目を削除してもよろしいですか？"},
    {"ja", "confirmDeleteThisJob", "ジョブを削除してもよろしいですか？"},
    {"ja", "confirmDragAndDropCopyText", "{1} 件のアイテムを {2} にコピーしてもよろしいですか？"},
    {"ja", "confirmDragAndDropMoveText", "{1} 件のアイテムを {2} に移動してもよろしいですか？"},
    {"ja", "connected", "接続済み"},
    {"ja", "connectedTo", "接続済み"},
    {"ja", "continueMsg", "続行"},
    {"ja", "copyingItems", "{1}/{2} 個のアイテムをコピー中。"},
    {"ja", "copyItemsLeft", "{1} 個のアイテムを左にコピー。"},
    {"ja", "copyItemsRight", "{1} 個のアイテムを右にコピー。"},
    {"ja", "copyMultipleItems", "{1} 個のアイテムをコピー"},
    {"ja", "createDirectoryUnder", "{1} の下にディレクトリを作成"},
    {"ja", "cutMultipleItems", "{1} 個のアイテムを切り取り"},
    {"ja", "dataRetrieved", "データ取得完了 ({1} / {2} 比較済み)"},
    {"ja", "delete", "削除"},
    {"ja", "deleteAllHistory", "{1} のすべての履歴を削除してもよろしいですか？"},
    {"ja", "deleteItems", "{1} 個のアイテムを削除。"},
    {"ja", "deleteMultipleItems", "{1} 個のアイテムを削除"},
    {"ja", "differIdenticalFiles", "異なるファイル: {1} 件\n同一ファイル: {2} 件"},
    {"ja", "duplicateNamesAskToRename", "名前を変更すると、Nimbara は重複した各名前の末尾に番号を自動的に付けて一意にします。\n\nたとえば、'example.txt' という名前のファイルが 2 つある場合、それらは 'example-1.txt' と 'example-2.txt' に変更されます。\n\nサイズとハッシュが同じファイルは同一と見なされ、削除されます。同じ名前のフォルダーは統合され、中身が結合されます。\n\n重複名の名前変更を実行しますか？"},
    {"ja", "duplicateNamesFoundMessage", "次の名前は複数のファイルまたはフォルダーで使用されています。\n\nNimbara は名前で項目を識別するため、ファイル操作中に予期しない動作が発生する可能性があります。"},
    {"ja", "embeddedRclone", "埋め込み Rclone"},
    {"ja", "error", "エラー"},
    {"ja", "errors", "エラー"},
    {"ja", "failedToStartRcloneOnPort", "ポート {1} で rclone プロセスを開始できませんでした。"},
    {"ja", "file", "ファイル"},
    {"ja", "files", "ファイル"},
    {"ja", "historyOfJobName", "{1}の履歴"},
    {"ja", "itemsSelected", "{1} 個のアイテムが選択されました。"},
    {"ja", "job", "ジョブ"},
    {"ja", "jobError", "ジョブ {1} でエラーが発生しました。ログを確認してください。"},
    {"ja", "jobExportSuccessMsg", "現在のジョブ設定が正常に保存されました。\n\nファイル名: {1}\nリモート: {3}\nパス: {2}"},
    {"ja", "jobImportSuccessMsg", "ジョブが正常にインポートされました。\n\nファイル名: {1}\nリモート: {3}\nパス: {2}"},
    {"ja", "jobs", "ジョブ"},
    {"ja", "jobStartedMessage", "ジョブ {1} が開始されました。"},
    {"ja", "launchAtLoginSubtitle", "ユーザーのログイン時に Nimbara を自動起動します。"},
    {"ja", "leftRightOnlyFiles", "左のみ: {1} ファイル\n右のみ: {2} ファイル"},
    {"ja", "minutes", "分"},
    {"ja", "mount", "マウント"},
    {"ja", "mountManager", "マウント管理"},
    {"ja", "mountManagerMenuBar", "マウント管理"},
    {"ja", "newRemote", "新リモート"},
    {"ja", "newRemoteMenuBar", "新しいリモート"},
    {"ja", "nFiles.zero", "ファイルなし"},
    {"ja", "nFiles.one", "1ファイル"},
    {"ja", "nFiles.other", "{1}ファイル"},
    {"ja", "nFolders.zero", "フォルダーなし"},
    {"ja", "nFolders.one", "1フォルダー"},
    {"ja", "nFolders.other", "{1}フォルダー"},
    {"ja", "ok", "OK"},
    {"ja", "operationError", "{1} リクエスト中にエラーが発生しました。"},
    {"ja", "operationFail", "{1} リクエストを完了できませんでした。"},
    {"ja", "operationSuccess", "{1} リクエストが正常に完了しました。"},
    {"ja", "pasteMultipleItems", "{1} 個のアイテムを貼り付け"},
    {"ja", "proceed", "続行"},
    {"ja", "rcloneIsAlreadyRunningOnPort", "Rclone はポート {1} で既に実行中です。"},
    {"ja", "rcloneSelfUpdateFailed", "Rclone の自己更新に失敗しました: {1}"},
    {"ja", "remote", "リモート"},
    {"ja", "remoteDeleteAliasWarning", "このリモートは、Aliasリモート({1})を作成するために使用されました。\n\nこのリモートを削除する前に、まずAliasリモートを削除してください。"},
    {"ja", "remoteManager", "リモート管理"},
    {"ja", "remoteManagerMenuBar", "リモート管理"},
    {"ja", "remove", "削除"},
    {"ja", "restartEmbeddedRclone", "組み込み rclone を再起動"},
    {"ja", "runningJobPleaseWait", "同期ジョブが実行中です。お待ちください。"},
    {"ja", "schedulingMinute", "分"},
    {"ja", "startMinimizedSubtitle", "ウィンドウを開かずにシステムトレイで Nimbara を開始します。"},
    {"ja", "stopRcloneOnAppExitSubtitle", "Nimbara を終了する際に埋め込み rclone プロセスを終了します。"},
    {"ja", "sureToDelete", "{1}を本当に削除しますか?"},
    {"ja", "sync", "同期"},
    {"ja", "unmount", "アンマウント"},
    // Korean
    {"ko", "addNewRemoteName", "예: My [Remote Name]"},
    {"ko", "addRemote", "원격 추가"},
    {"ko", "addRemoteCLIMsg", "현재 {1}는(은) 명령줄 인터페이스(CLI)를 통해서만 추가할 수 있습니다"},
    {"ko", "address", "주소"},
    {"ko", "addressLabel", "주소"},
    {"ko", "allDataRetrieved", "모든 데이터 검색 완료 ({1} / {2} 비교됨)"},
    {"ko", "apiCallError", "API 호출: {3} 작업의 ERROR, 상태: {4}.\n\n세부 정보: {1}"},
    {"ko", "autoMountDescriptionTooltipMsg", "이 옵션을 활성화하면, 이전에 수동으로 마운트를 해제했더라도 Nimbara가 재시작될 때 원격이 다시 마운트됩니다.\n자동으로 마운트되지 않도록 하려면 이 옵션을 비활성화하세요."},
    {"ko", "bisync", "Bi-sync"},
    {"ko", "cancel", "취소"},
    {"ko", "close", "닫기"},
    {"ko", "compare", "비교"},
    {"ko", "completedSyncFromTo", "{2}에서 {1}로 동기화가 완료되었습니다"},
    {"ko", "configNewRemote", "새 원격 구성"},
    {"ko", "confirmDeleteItems", "정말 {1}개의 항목을 삭제하시겠습니까?"},
    {"ko", "confirmDeleteThisJob", "{1}을(를) 정말로 삭제하시겠습니까?"},
    {"ko", "confirmDragAndDropCopyText", "{1} 개의 항목을 {2} 에 복사하시겠습니까?"},
    {"ko", "confirmDragAndDropMoveText", "{1} 개의 항목을 {2} 로 이동하시겠습니까?"},
    {"ko", "connected", "연결됨"},
    {"ko", "connectedTo", "연결됨"},
    {"ko", "connectionTest", "연결 테스트"},
    {"ko", "copy", "복사"},
    {"ko", "copyingItems", "{1}/{2} 개 항목 복사 중."},
    {"ko", "copyItemsLeft", "{1} 개 항목을 왼쪽으로 복사."},
    {"ko", "copyItemsRight", "{1} 개 항목을 오른쪽으로 복사."},
    {"ko", "copyMultipleItems", "{1}개 항목 복사"},
    {"ko", "createDirectoryUnder", "{1} 아래에 디렉토리 생성"},
    {"ko", "cutMultipleItems", "{1}개 항목 잘라내기"},
    {"ko", "dataRetrieved", "데이터 검색 완료 ({1} / {2} 비교됨)"},
    {"ko", "deleteAllHistory", "{1}의 모든 기록을 삭제하시겠습니까?"},
    {"ko", "deleteItems", "{1} 개 항목 삭제."},
    {"ko", "deleteMultipleItems", "{1}개 항목 삭제"},
    {"ko", "destination", "대상"},
    {"ko", "differIdenticalFiles", "다른 파일: {1}개\n동일한 파일: {2}개"},
    {"ko", "dontSyncFilesOlderThanThisSample", "숫자 하나와 y(년), M(월), w(주), d(일) 중 하나,\n또는 h, m, s 조합 (예: 30d, 2y, 12h30m45s)"},
    {"ko", "duplicateNamesAskToRename", "이름을 바꾸는 경우, Nimbara는 각 중복된 이름의 끝에 숫자를 자동으로 추가하여 고유하게 만듭니다.\n\n예를 들어, 'example.txt'라는 파일이 두 개 있을 경우, 각각 'example-1.txt'와 'example-2.txt'로 변경됩니다.\n\n크기와 해시가 동일한 파일은 동일한 것으로 간주되어 제거됩니다. 동일한 이름의 폴더는 병합되어 내용이 통합됩니다.\n\n중복된 이름을 변경하시겠습니까?"},
    {"ko", "duplicateNamesFoundMessage", "다음 이름은 여러 파일 또는 폴더에서 사용되고 있습니다.\n\nNimbara는 항목을 이름으로 식별하므로, 파일 작업 중 예기치 않은 동작이 발생할 수 있습니다."},
    {"ko", "editRemote", "원격 편집"},
    {"ko", "embeddedRclone", "내장 Rclone"},
    {"ko", "error", "오류"},
    {"ko", "errors", "오류"},
    {"ko", "executionType", "실행 유형"},
    {"ko", "failedToStartRcloneOnPort", "포트 {1}에서 rclone 프로세스를 시작하지 못했습니다."},
    {"ko", "file", "파일"},
    {"ko", "files", "파일"},
    {"ko", "from", "부터"},
    {"ko", "historyOfJobName", "{1}의 이력"},
    {"ko", "itemsSelected", "{1} 개 항목 선택됨."},
    {"ko", "job", "작업"},
    {"ko", "jobError", "작업 {1}에서 오류가 발생했습니다. 로그를 확인해 주세요."},
    {"ko", "jobExportSuccessMsg", "현재 작업 구성이 성공적으로 저장되었습니다.\n\n파일 이름: {1}\n원격: {3}\n경로: {2}"},
    {"ko", "jobImportSuccessMsg", "작업이 성공적으로 가져와졌습니다.\n\n파일 이름: {1}\n원격: {3}\n경로: {2}"},
    {"ko", "jobManager", "작업 관리자"},
    {"ko", "jobs", "작업"},
    {"ko", "jobStartedMessage", "작업 {1} 시작됨."},
    {"ko", "jobType", "작업 유형"},
    {"ko", "lastMonth", "지난달"},
    {"ko", "launchAtLoginSubtitle", "사용자 로그인 시 Nimbara를 자동 실행합니다."},
    {"ko", "leftRightOnlyFiles", "왼쪽만: {1}개\n오른쪽만: {2}개"},
    {"ko", "localRcloneLocation", "내장 Rclone 위치"},
    {"ko", "minutes", "분"},
    {"ko", "mount", "마운트"},
    {"ko", "mountManager", "마운트 관리자"},
    {"ko", "mountManagerMenuBar", "마운트 관리자"},
    {"ko", "newRemote", "새 리모트"},
    {"ko", "newRemoteMenuBar", "새 리모트"},
    {"ko", "nFiles.zero", "파일 없음"},
    {"ko", "nFiles.one", "1 파일"},
    {"ko", "nFiles.other", "{1} 파일"},
    {"ko", "nFolders.zero", "폴더 없음"},
    {"ko", "nFolders.one", "1 폴더"},
    {"ko", "nFolders.other", "{1} 폴더"},
    {"ko", "notice", "알림"},
    {"ko", "ok", "확인"},
    {"ko", "operationError", "{1} 요청 중 오류가 발생했습니다."},
    {"ko", "operationFail", "{1} 요청을 완료하지 못했습니다."},
    {"ko", "operationSuccess", "{1} 요청이 성공적으로 완료되었습니다."},
    {"ko", "paste", "붙여넣기"},
    {"ko", "pasteMultipleItems", "{1}개 항목 붙여넣기"},
    {"ko", "proceed", "진행"},
    {"ko", "progress", "진행"},
    {"ko", "rcloneIsAlreadyRunningOnPort", "Rclone이 포트 {1}에서 이미 실행 중입니다."},
    {"ko", "rcloneSelfUpdateFailed", "Rclone 자체 업데이트에 실패했습니다: {1}"},
    {"ko", "remote", "리모트"},
    {"ko", "remoteDeleteAliasWarning", "이 원격은 다음 Alias 원격({1})을(를) 생성하는 데 사용되었습니다.\n\n이 원격을 삭제하기 전에 먼저 Alias 원격을 삭제하세요."},
    {"ko", "remoteManager", "리모트 관리자"},
    {"ko", "remoteManagerMenuBar", "리모트 관리자"},
    {"ko", "remoteName", "리모트 이름"},
    {"ko", "schedulingMinute", "분"},
    {"ko", "selected", "선택됨"},
    {"ko", "startedAt", "시작 시간"},
    {"ko", "startMinimizedSubtitle", "창을 열지 않고 시스템 트레이에서 Nimbara를 시작합니다."},
    {"ko", "startTime", "시작 시간"},
    {"ko", "stopRcloneOnAppExitSubtitle", "Nimbara가 종료될 때 내장된 rclone 프로세스를 종료합니다."},
    {"ko", "sureToDelete", "{1}을(를) 정말로 삭제하시겠습니까?"},
    {"ko", "sync", "동기화"},
    {"ko", "syncDirection", "동기화 방향"},
    {"ko", "target", "대상"},
    {"ko", "testConnection", "연결 테스트"},
    {"ko", "to", "까지"},
    {"ko", "today", "오늘"},
    {"ko", "type", "타입"},
    {"ko", "unmount", "마운트 해제"},
    {"ko", "unmountAll", "모두 마운트 해제"},
    // Simplified Chinese
    {"zh", "addJob", "添加工作"},
    {"zh", "addNewRemoteName", "例如：我的[Remote Name]"},
    {"zh", "addRemoteCLIMsg", "当前，{1} 只能通过命令行界面（CLI）添加"},
    {"zh", "address", "地址"},
    {"zh", "addressLabel", "地址"},
    {"zh", "allDataRetrieved", "所有数据已检索 ({1} / {2} 已比较)"},
    {"zh", "apiCallError", "API 调用：{3} 的 ERROR，状态：{4}。\n\n详细信息：{1}"},
    {"zh", "autoMountDescriptionTooltipMsg", "如果启用此选项，即使之前手动卸载了远程，Nimbara 重新启动时也会再次挂载该远程。\n如果不希望远程自动挂载，请禁用此选项。"},
    {"zh", "bisync", "Bi-sync"},
    {"zh", "cancel", "取消"},
    {"zh", "close", "关闭"},
    {"zh", "compare", "比较"},
    {"zh", "completedSyncFromTo", "已完成从 {2} 到 {1} 的同步"},
    {"zh", "configNewRemote", "配置新的远程存储"},
    {"zh", "confirmDeleteItems", "确定要删除 {1} 个项目吗？"},
    {"zh", "confirmDeleteThisJob", "确定要删除 {1} 吗?"},
    {"zh", "confirmDragAndDropCopyText", "你确定要复制 {1} 个项目到 {2} 吗？"},
    {"zh", "confirmDragAndDropMoveText", "你确定要移动 {1} 个项目到 {2} 吗？"},
    {"zh", "continueMsg", "继续"},
    {"zh", "copy", "复制"},
    {"zh", "copyingItems", "正在复制 {1}/{2} 个项目。"},
    {"zh", "copyItemsLeft", "将 {1} 个项目复制到左侧。"},
    {"zh", "copyItemsRight", "将 {1} 个项目复制到右侧。"},
    {"zh", "copyMultipleItems", "复制 {1} 个项目"},
    {"zh", "createDirectoryUnder", "在 {1} 下创建目录"},
    {"zh", "cutMultipleItems", "剪切 {1} 个项目"},
    {"zh", "dataRetrieved", "数据已检索 ({1} / {2} 已比较)"},
    {"zh", "deleteAllHistory", "您确定要删除 {1} 的所有历史记录吗？"},
    {"zh", "deleteItems", "删除 {1} 个项目。"},
    {"zh", "deleteMultipleItems", "删除 {1} 个项目"},
    {"zh", "differIdenticalFiles", "不同的文件：{1} 个\n相同的文件：{2} 个"},
    {"zh", "duplicate", "复制"},
    {"zh", "duplicateNamesAskToRename", "如果选择重命名，Nimbara 将自动在每个重复名称后添加数字，使其唯一。\n\n例如，如果有两个名为 'example.txt' 的文件，它们将被重命名为 'example-1.txt' 和 'example-2.txt'。\n\n大小和哈希值相同的文件将被视为相同并删除。名称相同的文件夹将被合并，内容也将整合。\n\n是否继续重命名这些重复的名称？"},
    {"zh", "duplicateNamesFoundMessage", "以下名称被多个文件或文件夹使用。\n\n由于 Nimbara 是通过名称识别项目的，这可能会在文件操作中导致意外行为。"},
    {"zh", "editJob", "编辑工作"},
    {"zh", "embeddedRclone", "内部 Rclone"},
    {"zh", "error", "错误"},
    {"zh", "errors", "错误"},
    {"zh", "failedToStartRcloneOnPort", "无法在端口 {1} 上启动 rclone 进程。"},
    {"zh", "file", "文件"},
    {"zh", "files", "文件"},
    {"zh", "from", "从"},
    {"zh", "generalSettings", "常规设置"},
    {"zh", "goBack", "返回"},
    {"zh", "historyOfJobName", "{1}的历史"},
    {"zh", "itemsSelected", "已选择 {1} 个项目。"},
    {"zh", "job", "任务"},
    {"zh", "jobError", "任务 {1} 发生错误。请检查日志。"},
    {"zh", "jobExportSuccessMsg", "当前作业配置已成功保存。\n\n文件名：{1}\n远程：{3}\n路径：{2}"},
    {"zh", "jobImportSuccessMsg", "作业导入成功。\n\n文件名：{1}\n远程：{3}\n路径：{2}"},
    {"zh", "jobManager", "作业管理器"},
    {"zh", "jobName", "任务名称"},
    {"zh", "jobs", "任务"},
    {"zh", "jobStartedMessage", "作业 {1} 已开始。"},
    {"zh", "lastMonth", "上个月"},
    {"zh", "launchAtLoginSubtitle", "用户登录时自动启动 Nimbara。"},
    {"zh", "leftRightOnlyFiles", "仅左侧：{1} 个文件\n仅右侧：{2} 个文件"},
    {"zh", "minutes", "分钟"},
    {"zh", "mount", "挂载"},
    {"zh", "mountManager", "挂载管理器"},
    {"zh", "mountManagerMenuBar", "挂载管理器"},
    {"zh", "newRemote", "新建远程"},
    {"zh", "newRemoteMenuBar", "新建远程"},
    {"zh", "nFiles.zero", "没有文件"},
    {"zh", "nFiles.one", "1个文件"},
    {"zh", "nFiles.other", "{1}个文件"},
    {"zh", "nFolders.zero", "没有文件夹"},
    {"zh", "nFolders.one", "1个文件夹"},
    {"zh", "nFolders.other", "{1}个文件夹"},
    {"zh", "notice", "通知"},
    {"zh", "ok", "确定"},
    {"zh", "operationError", "{1} 请求过程中出错。"},
    {"zh", "operationFail", "{1} 请求未能完成。"},
    {"zh", "operationSuccess", "{1} 请求成功完成。"},
    {"zh", "paste", "粘贴"},
    {"zh", "pasteMultipleItems", "粘贴 {1} 个项目"},
    {"zh", "proceed", "继续"},
    {"zh", "rcloneIsAlreadyRunningOnPort", "rclone 已在端口 {1} 上运行。"},
    {"zh", "rcloneSelfUpdateFailed", "Rclone 自我更新失败: {1}"},
    {"zh", "remote", "远程"},
    {"zh", "remoteDeleteAliasWarning", "此远程用于创建别名远程：{1}。\n\n请先删除别名远程，再删除此远程。"},
    {"zh", "remoteManager", "远程管理器"},
    {"zh", "remoteManagerMenuBar", "远程管理器"},
    {"zh", "restartEmbeddedRclone", "重启内嵌 rclone"},
    {"zh", "saveToJobs", "保存到工作"},
    {"zh", "schedulingMinute", "分钟"},
    {"zh", "selected", "已选择"},
    {"zh", "settings", "设置"},
    {"zh", "startMinimizedSubtitle", "启动时最小化到系统托盘而不是打开窗口。"},
    {"zh", "stopRcloneOnAppExitSubtitle", "关闭 Nimbara 时终止内嵌的 rclone 进程。"},
    {"zh", "sureToDelete", "你确定要删除 {1} 吗?"},
    {"zh", "sync", "同步"},
    {"zh", "to", "到"},
    {"zh", "today", "今天"},
    {"zh", "unmount", "卸载"},
    {"zh", "unmountAll", "全部卸载"},
    {"zh", "warning", "警告"},
    // Traditional Chinese
    {"zh_TW", "addRemoteCLIMsg", "目前，{1} 僅能透過命令列介面（CLI）新增"},
    {"zh_TW", "address", "地址"},
    {"zh_TW", "addressLabel", "地址"},
    {"zh_TW", "allDataRetrieved", "所有數據已檢索 ({1} / {2} 已比較)"},
    {"zh_TW", "apiCallError", "API 呼叫：{3} 的 ERROR，狀態：{4}。\n\n詳細資訊：{1}"},
    {"zh_TW", "autoMountDescriptionTooltipMsg", "如果啟用此選項，即使之前手動卸載了遠端，Nimbara 重新啟動時也會再次掛載該遠端。\n如果不希望遠端自動掛載，請停用此選項。"},
    {"zh_TW", "bisync", "Bi-sync"},
    {"zh_TW", "cancel", "取消"},
    {"zh_TW", "close", "關閉"},
    {"zh_TW", "completedSyncFromTo", "已完成從 {2} 到 {1} 的同步"},
    {"zh_TW", "configNewRemote", "配置新的遠端存儲"},
    {"zh_TW", "confirmDeleteItems", "確定要刪除 {1} 個項目嗎？"},
    {"zh_TW", "confirmDeleteThisJob", "確定要刪除 {1} 嗎?"},
    {"zh_TW", "confirmDragAndDropCopyText", "你確定要複製 {1} 個項目到 {2} 嗎？"},
    {"zh_TW", "confirmDragAndDropMoveText", "你確定要移動 {1} 個項目到 {2} 嗎？"},
    {"zh_TW", "connect", "連接"},
    {"zh_TW", "connectionTest", "連接測試"},
    {"zh_TW", "continueMsg", "繼續"},
    {"zh_TW", "copy", "複製"},
    {"zh_TW", "copyingItems", "正在複製 {1}/{2} 個項目。"},
    {"zh_TW", "copyItemsLeft", "將 {1} 個項目複製到左側。"},
    {"zh_TW", "copyItemsRight", "將 {1} 個項目複製到右側。"},
    {"zh_TW", "copyMultipleItems", "複製 {1} 個項目"},
    {"zh_TW", "createDirectoryUnder", "在 {1} 下建立目錄"},
    {"zh_TW", "cutMultipleItems", "剪下 {1} 個項目"},
    {"zh_TW", "dataRetrieved", "數據已檢索 ({1} / {2} 已比較)"},
    {"zh_TW", "deleteAllHistory", "您確定要刪除 {1} 的所有歷史記錄嗎？"},
    {"zh_TW", "deleteItems", "刪除 {1} 個項目。"},
    {"zh_TW", "deleteMountConfig", "刪除掛載設定"},
    {"zh_TW", "deleteMultipleItems", "刪除 {1} 個項目"},
    {"zh_TW", "differIdenticalFiles", "不同檔案：{1} 個\n相同檔案：{2} 個"},
    {"zh_TW", "duplicate", "複製"},
    {"zh_TW", "duplicateNamesAskToRename", "如果選擇重新命名，Nimbara 會自動在每個重複名稱的末尾加上數字以使其唯一。\n\n例如，若有兩個名為 'example.txt' 的檔案，將會被重新命名為 'example-1.txt' 和 'example-2.txt'。\n\n大小與雜湊值相同的檔案會被視為相同並予以刪除。具有相同名稱的資料夾會被合併，並整合其內容。\n\n是否要繼續重新命名這些重複的名稱？"},
    {"zh_TW", "duplicateNamesFoundMessage", "以下名稱被多個檔案或資料夾使用。\n\nNimbara 依名稱識別項目，這可能導致檔案操作時出現不可預期的行為。"},
    {"zh_TW", "editJob", "編輯工作"},
    {"zh_TW", "embeddedRclone", "內嵌 Rclone"},
    {"zh_TW", "error", "錯誤"},
    {"zh_TW", "errors", "錯誤"},
    {"zh_TW", "failedToStartRcloneOnPort", "無法在埠號 {1} 上啟動 rclone。"},
    {"zh_TW", "file", "檔案"},
    {"zh_TW", "files", "文件"},
    {"zh_TW", "folder", "資料夾"},
    {"zh_TW", "from", "從"},
    {"zh_TW", "generalSettings", "常規設置"},
    {"zh_TW", "goBack", "返回"},
    {"zh_TW", "historyOfJobName", "{1}的歷史"},
    {"zh_TW", "itemsSelected", "已選擇 {1} 個項目。"},
    {"zh_TW", "job", "任務"},
    {"zh_TW", "jobError", "作業 {1} 發生錯誤。請檢查日誌。"},
    {"zh_TW", "jobExportSuccessMsg", "目前的作業設定已成功儲存。\n\n檔案名稱：{1}\n遠端：{3}\n路徑：{2}"},
    {"zh_TW", "jobImportSuccessMsg", "作業匯入成功。\n\n檔案名稱：{1}\n遠端：{3}\n路徑：{2}"},
    {"zh_TW", "jobManager", "作業管理器"},
    {"zh_TW", "jobName", "任務名稱"},
    {"zh_TW", "jobs", "任務"},
    {"zh_TW", "jobStartedMessage", "作業 {1} 已開始。"},
    {"zh_TW", "lastMonth", "上個月"},
    {"zh_TW", "launchAtLoginSubtitle", "使用者登入時自動啟動 Nimbara。"},
    {"zh_TW", "leftRightOnlyFiles", "僅左側：{1} 個檔案\n僅右側：{2} 個檔案"},
    {"zh_TW", "loggingConfiguration", "日誌設定"},
    {"zh_TW", "minutes", "分鐘"},
    {"zh_TW", "mount", "掛載"},
    {"zh_TW", "mountFolderName", "掛載文件夾名稱"},
    {"zh_TW", "mountManager", "掛載管理器"},
    {"zh_TW", "mountManagerMenuBar", "掛載管理器"},
    {"zh_TW", "network", "網絡"},
    {"zh_TW", "networkAndMisc", "網路與其他"},
    {"zh_TW", "newFolder", "新增資料夾"},
    {"zh_TW", "newRemote", "新建遠端"},
    {"zh_TW", "newRemoteMenuBar", "新建遠端"},
    {"zh_TW", "nFiles.zero", "沒有文件"},
    {"zh_TW", "nFiles.one", "1個文件"},
    {"zh_TW", "nFiles.other", "{1}個文件"},
    {"zh_TW", "nFolders.zero", "沒有文件夾"},
    {"zh_TW", "nFolders.one", "1個文件夾"},
    {"zh_TW", "nFolders.other", "{1}個文件夾"},
    {"zh_TW", "noConnection", "無連線"},
    {"zh_TW", "notice", "通知"},
    {"zh_TW", "ok", "確定"},
    {"zh_TW", "operationError", "{1} 請求過程中出錯。"},
    {"zh_TW", "operationFail", "{1} 請求未能完成。"},
    {"zh_TW", "operationSuccess", "{1} 請求成功完成。"},
    {"zh_TW", "paste", "貼上"},
    {"zh_TW", "pasteMultipleItems", "貼上 {1} 個項目"},
    {"zh_TW", "proceed", "繼續"},
    {"zh_TW", "proxySettings", "代理設置"},
    {"zh_TW", "rcloneIsAlreadyRunningOnPort", "rclone 已在埠號 {1} 上執行中。"},
    {"zh_TW", "rcloneSelfUpdateFailed", "Rclone 自我更新失敗: {1}"},
    {"zh_TW", "remote", "遠端"},
    {"zh_TW", "remoteDeleteAliasWarning", "此遠端用於建立別名遠端：{1}。\n\n請先刪除別名遠端，再刪除此遠端。"},
    {"zh_TW", "remoteManager", "遠端管理器"},
    {"zh_TW", "remoteManagerMenuBar", "遠端管理器"},
    {"zh_TW", "remoteName", "遠端名稱"},
    {"zh_TW", "rename", "重新命名"},
    {"zh_TW", "restartEmbeddedRclone", "重新啟動內建 rclone"},
    {"zh_TW", "save", "保存"},
    {"zh_TW", "schedulingMinute", "分鐘"},
    {"zh_TW", "selected", "已選擇"},
    {"zh_TW", "settings", "設置"},
    {"zh_TW", "size", "大小"},
    {"zh_TW", "startMinimizedSubtitle", "啟動時最小化至系統列，而非開啟視窗。"},
    {"zh_TW", "stopRcloneOnAppExitSubtitle", "當 Nimbara 關閉時終止內建的 rclone 程序。"},
    {"zh_TW", "sureToDelete", "你確定要刪除 {1} 嗎?"},
    {"zh_TW", "testConnection", "測試連線"},
    {"zh_TW", "to", "到"},
    {"zh_TW", "today", "今天"},
    {"zh_TW", "unmount", "卸載"},
    {"zh_TW", "unmountAll", "全部卸載"},
    {"zh_TW", "warning", "警告"},
};
// clang-format on

const QStringList kTranslations = {
    QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"),   QStringLiteral("ja"),
    QStringLiteral("ko"), QStringLiteral("zh"), QStringLiteral("zh_TW")};

// Reads and parses the file anew on each call and keeps nothing, so a test that needs several keys
// should hold on to the returned object, as noTranslationFallsBack() does. A failure shows only as
// an empty object, and the callers notice it through the keys they then miss.
QJsonObject messageFile(const QString &localeName) {
    // The leading ":" selects Qt's resource system, so the file comes from the data compiled into
    // the test program and not from the source folder. An edited JSON file takes effect only after
    // a build. The locale name goes in unsplit: "zh_TW" opens zh_TW.json.
    QFile file(QStringLiteral(":/l10n/messages/%1.json").arg(localeName));
    // Opening fails when no resource has that name, for example when a locale was added to the
    // list of translations but its file was not added to the resources.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Broken JSON gives a null document, and its object() is empty, as is that of a document whose
    // root is an array. Both cases look the same to the caller as a file that is not there.
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Gives the texts the program itself would look up, in contrast to messageFile(), which bypasses
// the catalogue. Comparing the two shows whether a text got lost or changed between the JSON file
// and the lookup.
AppLocalizations catalogue(const QString &localeName) {
    // "zh_TW" becomes "zh" and "TW", while "de" stays a single part. split() returns at least one
    // part here, so reading the first one below is within range.
    const QStringList parts = localeName.split(QLatin1Char('_'));
    // value(1) returns an empty string when there is no second part, where at(1) would be out of
    // range. "de" is thus looked up with an empty region, and "zh_TW" with "TW", which keeps it
    // apart from plain "zh".
    return lookupAppLocalizations(parts.at(0), parts.value(1));
}

} // namespace

// Qt Test calls each private slot as a test of its own, and a slot whose name ends in _data first
// fills the table for the slot without that ending. The two names of such a pair have to be
// changed together, or the test runs without its rows.
class TestTranslationTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Turns each table entry into a row of its own, so one wrong text does not hide the others and
    // the report names the locale and the key. The dotted key is split here, which lets the test
    // choose between plain texts and plurals by looking at the form alone.
    void fixedTextsAreInTheMessageFiles_data() {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("key");
        // Holds "zero", "one" or "other" for a plural, and is empty for a plain text.
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("expected");
        for (const FixedText &fixed : kFixedTexts) {
            // Keys are plain ASCII, so Latin-1 is enough for them, whereas the expected text needs
            // UTF-8 for its accents and its Japanese, Korean and Chinese characters.
            const QString name = QString::fromLatin1(fixed.key);
            // The row is named after its source entry, for example "de nFiles.zero", and this name
            // can be given on the command line to run that entry alone. The two section() calls
            // split the key: "nFiles.zero" gives "nFiles" and "zero", while "cancel" gives
            // "cancel" and an empty form.
            QTest::addRow("%s %s", fixed.localeName, fixed.key)
                << QString::fromLatin1(fixed.localeName) << name.section(QLatin1Char('.'), 0, 0)
                << name.section(QLatin1Char('.'), 1) << QString::fromUtf8(fixed.text);
        }
    }

    // Read from the compiled-in message file, and served unchanged by the catalogue.
    void fixedTextsAreInTheMessageFiles() {
        // The names fetched here must match the column names in the _data slot letter for letter,
        // because Qt Test looks the columns up by name while the test runs.
        QFETCH(QString, localeName);
        QFETCH(QString, key);
        QFETCH(QString, form);
        QFETCH(QString, expected);
        // An unknown key gives an undefined value, which toString() turns into an empty string and
        // toObject() into an empty object. A missing key therefore shows up as a failed comparison
        // with the expected text and needs no check of its own.
        const QJsonValue value = messageFile(localeName).value(key);
        // The catalogue for the same locale, so that each row tests both the stored text and the
        // text served from it.
        const AppLocalizations texts = catalogue(localeName);
        // Plain texts and plurals are stored differently: a plain text is a JSON string, a plural
        // is an object with one string for each form. Each kind is read in its own way.
        if (form.isEmpty()) {
            // The file is compared before the catalogue. QCOMPARE leaves the test on a mismatch,
            // so a failure here points at the JSON file, and a failure in the next comparison
            // means that the file is right but the catalogue serves something else. toString()
            // also gives an empty string for an object, so a translation has to store a plain text
            // directly as a string.
            QCOMPARE(value.toString(), expected);
            // The catalogue is read by index, so the key is turned into one first. The text comes
            // back with its placeholders still in it: for "historyOfJobName" in German, both sides
            // read "Verlauf von {1}".
            QCOMPARE(texts.text(AppLocalizations::keyIndex(key)), expected);
            // Ends the row here, because the rest handles plurals and would look for a form inside
            // a value that is a string.
            return;
        }
        // Checks the stored form before any count is filled in, so "nFiles.other" in German has to
        // read "{1} Dateien" in the file.
        QCOMPARE(value.toObject().value(form).toString(), expected);
        // Picks a count that should lead the catalogue to the form under test: 0 for "zero", 1 for
        // "one" and 7 for "other". The 7 stands for the counts above one. It also has to agree
        // with the number put into the expected text below.
        const qint64 count = form == QLatin1String("zero")  ? 0
                             : form == QLatin1String("one") ? 1
                                                            : 7;
        // Plurals are read through their own functions, which take the count and return the
        // finished text. Any key other than nFiles goes to nFolders here, so a fixed text for a
        // further plural key needs a branch of its own.
        const QString shown =
            key == QLatin1String("nFiles") ? texts.nFiles(count) : texts.nFolders(count);
        // Fills the count into the expected text, so "{1} Dateien" becomes "7 Dateien" and is
        // compared with what nFiles(7) returns. The zero and one forms in the table contain no
        // {1}, so the replacement leaves them as they are: "1 Datei" is still "1 Datei". The copy
        // is needed because replace() changes the string it is called on.
        QCOMPARE(shown, QString(expected).replace(QLatin1String("{1}"), QLatin1String("7")));
    }

    // Checks the table itself and not the translations. A repeated entry could demand two
    // different texts for the same key, and a misspelled key would show up elsewhere only as a
    // text that does not match. Here both are reported with the locale and key of the entry.
    void everyFixedTextIsListedOnce() {
        QSet<QString> seen;
        for (const FixedText &fixed : kFixedTexts) {
            // Joins the locale and the full key, form included, as in "de nFiles.one". The three
            // forms of a plural therefore count as different entries, and so does the same key in
            // two languages. The space serves as a separator that occurs in neither part.
            const QString id = QString::fromLatin1(fixed.localeName) + QLatin1Char(' ') +
                               QString::fromLatin1(fixed.key);
            // Tested before the insert, since afterwards the set would hold every id it is asked
            // about. The message gives the repeated id, which can be searched for in the table.
            QVERIFY2(!seen.contains(id), qPrintable(id));
            seen.insert(id);
            // Undoes the joining and drops the form: "zh_TW nFiles.one" becomes "nFiles.one" after
            // the space and "nFiles" before the dot. The catalogue knows the plural under this key
            // alone, not under the names of its forms.
            const QString key = id.section(QLatin1Char(' '), 1).section(QLatin1Char('.'), 0, 0);
            // An index below zero is taken to mean that the catalogue has no such key. This
            // catches a key that was renamed or removed in the template while its fixed text
            // stayed in the table.
            QVERIFY2(AppLocalizations::keyIndex(key) >= 0, qPrintable(id));
        }
        // Each entry has to add exactly one id to the set, so the two counts agree. The cast turns
        // the size_t from std::size into a signed number for the comparison.
        QCOMPARE(seen.size(), int(std::size(kFixedTexts)));
    }

    // The exclusion filters' categories are stored under their English names and shown in the
    // interface language; a pattern or a user's rule is shown as it is.
    void filterCategoriesShowInTheInterfaceLanguage() {
        // filterCategoryDisplayName() takes no language, and its answer follows the one set here,
        // so this call has to come before the comparisons. The setting outlives the statement and
        // is shared by the code that runs after it, which is why the test changes it again further
        // down.
        InterfaceLanguage::set(QLocale(QStringLiteral("de")));
        // The argument is the stored English name and the result is what the user sees. Only the
        // shown name may change with the language, because a stored name that did so would no
        // longer be recognised after a switch.
        QCOMPARE(filterCategoryDisplayName(QStringLiteral("Music")), QStringLiteral("Musik"));
        QCOMPARE(filterCategoryDisplayName(QStringLiteral("Image")), QStringLiteral("Bild"));
        QCOMPARE(filterCategoryDisplayName(QStringLiteral("Document")), QStringLiteral("Dokument"));
        // The stored name is the plural "Others", and a lookup for "Other" would be a different
        // name. The German text is fixed here as well, so a new wording in the German file has to
        // be entered in this line too.
        QCOMPARE(filterCategoryDisplayName(QStringLiteral("Others")), QStringLiteral("Sonstige"));
        // Run while German is still set, so it shows that a name which is not a category passes
        // through unchanged even when translation is active. For a pattern this matters, since the
        // user has to see the rule exactly as it applies.
        QCOMPARE(filterCategoryDisplayName(QStringLiteral("*.mp3")), QStringLiteral("*.mp3"));
        // Switches the language within the same test, so the next comparison shows that the name
        // is worked out for the current language on each call: "Others" was "Sonstige" a moment
        // ago. It also leaves English set when the test is done.
        InterfaceLanguage::set(QLocale(QStringLiteral("en")));
        QCOMPARE(filterCategoryDisplayName(QStringLiteral("Others")), QStringLiteral("Others"));
    }

    // One row for each translation. English is left out because it is the reference: compared with
    // itself, every text would count as untranslated and the test would fail.
    void noTranslationFallsBack_data() {
        QTest::addColumn<QString>("localeName");
        // Takes the locales from the shared list, so a language added there is covered by this
        // test and by the test of the stop question without further changes. The locale name also
        // serves as the name of the row.
        for (const QString &name : kTranslations)
            QTest::newRow(qPrintable(name)) << name;
    }

    // Each language file is a table of its own: every key of the template, no other key (a
    // note on a key, "@key", aside), and no text left in English unless the language uses the
    // English word too.
    void noTranslationFallsBack() {
        // The test has two parts. The first compares the keys of the JSON files in both
        // directions, and the second compares the served texts with the English ones. The keys
        // come first because a key missing from a file could otherwise surface in the second part
        // as a text left in English, which says less about the cause.
        QFETCH(QString, localeName);
        const QJsonObject file = messageFile(localeName);
        // Used only for its keys. The English texts are taken from the catalogue further down,
        // since the template may store a text as an object with parameters where a translation has
        // a plain string.
        const QJsonObject english = messageFile(QStringLiteral("en"));
        // An empty object means that the English file could not be read. Without this line, the
        // check for extra keys would report the first key of the translation as unknown, which
        // points at the wrong file.
        QVERIFY(!english.isEmpty());
        // Goes through the catalogue's own keys, numbered from 0 to keyCount - 1, and asks the
        // file for each of them. A key added to the template but forgotten in one language is
        // named here.
        for (int i = 0; i < AppLocalizations::keyCount; ++i) {
            const QString key = QString::fromLatin1(AppLocalizations::keyName(i));
            // Looks only for the key, not for its content. An empty text would pass this line.
            QVERIFY2(file.contains(key), qPrintable(key));
        }
        // The opposite direction: goes through the entries of the translation and asks the English
        // file for each. This finds keys that were removed or renamed in English and stayed behind
        // in a translation, which the loop above cannot see.
        for (auto it = file.begin(); it != file.end(); ++it) {
            // A note belongs to the key after its "@", so "@copyTo" is looked up as "copyTo". A
            // note whose key is gone from English is therefore reported just like a leftover text.
            const QString key = it.key().startsWith(QLatin1Char('@')) ? it.key().mid(1) : it.key();
            // The message prints the entry as it stands in the file, with the "@" where there is
            // one, so it is clear whether a note or a text has to be removed.
            QVERIFY2(english.contains(key), qPrintable(it.key()));
        }
        // Only short words that the language borrows from English may read as in English.
        int sameAsEnglish = 0;
        // From here on the catalogue is compared and no longer the files, so the test sees what a
        // user would see, including a text that the lookup filled in from English.
        const AppLocalizations texts = catalogue(localeName);
        const AppLocalizations en = catalogue(QStringLiteral("en"));
        for (int i = 0; i < AppLocalizations::keyCount; ++i) {
            // An exact comparison in which letter case and punctuation count. A text that differs
            // from English only by a full stop is not noticed here.
            if (texts.text(i) == en.text(i)) {
                ++sameAsEnglish;
                // A space is taken as the sign of a phrase, and a phrase that reads exactly as in
                // English is treated as untranslated. A single word such as "Version" may pass and
                // is only counted. "Interfaces & Notifications" is let through because its words
                // are the same in French, where the table of fixed texts asks for exactly this
                // wording. The exception applies to all languages, as the condition does not look
                // at the locale.
                QVERIFY2(!texts.text(i).contains(QLatin1Char(' ')) ||
                             texts.text(i) == QLatin1String("Interfaces & Notifications"),
                         AppLocalizations::keyName(i));
            }
        }
        // The loop lets single words through one by one, so this limit catches a language in which
        // many of them were left in English. Fifteen equal texts pass and sixteen fail. The count
        // is the message, because it shows how far over the limit the language is. A new borrowed
        // word may need the limit raised, after a check that it really is used in that language.
        QVERIFY2(sameAsEnglish <= 15, qPrintable(QString::number(sameAsEnglish)));
    }

    // Unlike the test above, this one includes English, since the rule about the buttons does not
    // depend on a comparison with English and the English wording can break it too.
    void stopQuestionButtonsSayWhatTheyDo_data() {
        QTest::addColumn<QString>("localeName");
        // Added by hand because the shared list holds only the translations. Together with the
        // seven locales of the loop this makes eight rows.
        QTest::newRow("en") << QStringLiteral("en");
        for (const QString &name : kTranslations)
            QTest::newRow(qPrintable(name)) << name;
    }

    // The question before running jobs are stopped: its buttons name their effect in every
    // language. A generic "Cancel" there read as "cancel the job" (French "Annuler" beside
    // "Annuler la tâche annulera …") and kept it running; each button's text differs from the
    // other's, from the generic words, and from the question's own wording.
    void stopQuestionButtonsSayWhatTheyDo() {
        QFETCH(QString, localeName);
        // All the texts below come from this one catalogue, so the buttons are compared only with
        // the words of their own language.
        const AppLocalizations texts = catalogue(localeName);
        // The button that leaves the job alone. It gets the strictest checks: it must differ from
        // the generic words and from the stop buttons, and it may not appear inside any of the
        // questions.
        const QString keep = texts.keepJobRunning();
        // The buttons that do stop the job, each followed by a different action or by none. A
        // further button of this kind has to be added to this list to be covered by the checks
        // below.
        const QStringList stops{texts.stopTheJob(), texts.stopAndRunAgain(), texts.stopAndClose()};
        // Words that say nothing about what happens to the job. "Stop" is among them, so a stop
        // button has to say more than that one word. They are taken from the catalogue, so the
        // list follows each language's own wording for these buttons.
        const QStringList generic{texts.cancel(), texts.proceed(), texts.continueMsg(),
                                  texts.ok(),     texts.close(),   texts.stop()};
        // The questions in which the keep button could be misread. They are searched as whole
        // sentences, so a question added to the program needs an entry here before its wording is
        // compared with the button.
        const QStringList questions{texts.cancellingJobMsg(), texts.compareTransferCancel(),
                                    texts.jobAlreadyProgress(), texts.compareCloseStopsCopies()};
        // Has to come before the search in the questions. An empty string is contained in every
        // string, so an empty button text would be reported below as if the question's wording
        // were at fault. trimmed() makes a text of spaces alone count as empty.
        QVERIFY(!keep.trimmed().isEmpty());
        // On a list, contains() compares whole entries, here without regard to case. A button that
        // reads exactly "cancel" is refused, while a longer text that has the word in it is
        // accepted.
        QVERIFY2(!generic.contains(keep, Qt::CaseInsensitive), qPrintable(keep));
        // On a string, contains() searches for a part, so this check is stricter than the one on
        // the list: the button text may not occur anywhere in a question, in any letter case. Only
        // the keep button is searched for. The stop buttons may repeat words of the question,
        // because their effect is the one the question asks about.
        for (const QString &question : questions)
            QVERIFY2(!question.contains(keep, Qt::CaseInsensitive),
                     qPrintable(keep + QLatin1String(" in ") + question));
        // Each stop button is held against the keep button and the generic words. The buttons are
        // compared with each other only after the loop.
        for (const QString &stop : stops) {
            QVERIFY(!stop.trimmed().isEmpty());
            // compare() returns 0 for equal texts, so anything else means that they differ. Letter
            // case is ignored, because two buttons that differ only in a capital letter would look
            // alike to the reader.
            QVERIFY2(stop.compare(keep, Qt::CaseInsensitive) != 0, qPrintable(stop));
            // Compares the whole text, as for the keep button. "Stop the job" would pass although
            // it contains "Stop", because it is not equal to it.
            QVERIFY2(!generic.contains(stop, Qt::CaseInsensitive), qPrintable(stop));
        }
        // A set keeps equal texts only once, so its size falls below that of the list as soon as
        // two buttons read the same: with three buttons, one repeated text gives 2 against 3. This
        // comparison respects letter case, unlike the checks in the loop.
        QCOMPARE(QSet<QString>(stops.begin(), stops.end()).size(), stops.size());
    }

    // Traditional Chinese is written in traditional characters, not served from the simplified
    // table: no text holds a character that only simplified Chinese uses.
    void traditionalChineseUsesTraditionalCharacters() {
        // Each character here has a different traditional form, as 设 has 設 and 网 has 網. A
        // character that traditional texts also use in its own right, such as 后 or 里, must not be
        // added, since correct texts would then fail. The list is a sample and not the full set,
        // so it finds a text copied from the simplified table through its common characters. It is
        // static, so the string is built once.
        static const QString simplifiedOnly =
            QStringLiteral("这个们时远载设删档录测连网络处确认错误项务线应为从还");
        // Taken through the catalogue on purpose of what is tested: if the lookup ignored the
        // region and served the "zh" table, the file itself could be right and the characters
        // below would still be found here.
        const AppLocalizations tw = catalogue(QStringLiteral("zh_TW"));
        // Covers all keys of the catalogue and not just the fixed texts, so a newly added text is
        // checked without an entry in the table.
        for (int i = 0; i < AppLocalizations::keyCount; ++i) {
            const QString text = tw.text(i);
            // Goes through the list one QChar at a time. This works because each of these
            // characters fits in a single UTF-16 unit, whereas a rarer one outside that range
            // would be split into two halves. For example, "设置" fails on 设, while "設置" passes. The
            // message gives the key and the whole text, so the place can be found in the file.
            for (const QChar c : simplifiedOnly)
                QVERIFY2(!text.contains(c),
                         qPrintable(QString::fromLatin1(AppLocalizations::keyName(i)) +
                                    QLatin1String(": ") + text));
        }
    }
};

// The .moc file included after this line holds the code that Qt's meta-object compiler writes for
// the class above. It has to be included here because the class is declared in a .cpp file and not
// in a header, and without it the slots could not be found and run.
NIMBARA_TEST_MAIN(TestTranslationTexts)

#include "test_translation_texts.moc"
