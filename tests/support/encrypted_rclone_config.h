#pragma once

namespace nimbara::test {

// rclone's configuration with one alias remote "vaultremote", encrypted with the password
// "secret pw 1".
inline constexpr const char *kEncryptedRcloneConfig =
    "# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\n"
    "MQ7Ky0k3urYsZCKi1AjnzuKIjJGXZkich7hOw2+VqIddKdV903zYTsavRy0T1VGjxi42m801dTReC4FVZhMqtwcmRSD"
    "DmZW6bwnX/2DCEj0PEA==";
inline constexpr const char *kEncryptedRcloneConfigPassword = "secret pw 1";

} // namespace nimbara::test
