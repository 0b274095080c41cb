/*
 * Maps an errno value to a DosError through one switch; lastComponent matters only for ENOENT, and
 * a value without a case of its own comes out as kAccessDenied.
 */
#include "platform/file_system/host_errors.h"

#include <cerrno>

namespace platform::file_system {

DosError DosErrorFromHost(int hostError, bool lastComponent) {
  switch (hostError) {
    case 0:
      return kNoError;
    case ENOENT:
      return lastComponent ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskFull;
    case EBADF:
      return kInvalidHandle;
    default:  // EACCES, EPERM, EROFS, EEXIST, ENOTEMPTY, EISDIR and the rest
      return kAccessDenied;
  }
}

}  // namespace platform::file_system
