// The numbers a storage reply carries in Response/Status. They stay below 1000: the command
// service reports its own transport errors with numbers from 1000 up through the same field.
#pragma once

namespace storagesvc {

enum class Status : int {
    ok = 0,
    notFound = 1,              // the file or folder, or a folder on its way, does not exist
    alreadyExists = 2,         // the new name is taken (PutFile with Option 1, rename, new folder)
    pathRefused = 3,           // a path or id would leave its root or names what may not be named
    notEmpty = 4,              // FolderAct07 on a folder that holds entries
    badRequest = 5,            // framing, document (a DTD included), action or element unusable
    tooLarge = 6,              // the request or the file is above the configured size
    nameNotWritable = 7,       // a name has no form in the request's encoding, or on the disk
    storageFailure = 8,        // the operating system failed a file operation
    wrongUser = 9,             // UID differs from the user the command service authenticated
    unsupportedEncoding = 10,  // the document declares an encoding other than the three
    wrongKind = 11,            // a file action on a folder, or a folder action on a file
    overQuota = 12,            // the store would take its user past its quota of bytes or files
};

}  // namespace storagesvc
