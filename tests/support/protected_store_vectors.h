// Made by tests/data/make_protected_store.py (PyNaCl, from the README's layout); do not edit.
#pragma once

namespace tavrin::testing {

// Passphrase slot 1: "correct horse" (1 pass, 8 KiB); slot 2: "battery staple \u00e9"
// as UTF-8 (4 passes, 1 MiB). Entries: alpha, a Shift-JIS name, zeta.
inline constexpr const char* kProtectedStoreHex =
    "54415652494e50530100020160000100000008000000000102030405060708090a0b0c0d0e0f6465666768696a6b6c6d"
    "6e6f707172737475767778797a7bae4c0e8354b4398250cc367b295d8b2923d87ea2188c08ddfc4439b82625e983e5b4"
    "c5d757e610de74bc1bd9f97bd4370160000400000000040000101112131415161718191a1b1c1d1e1f7c7d7e7f808182"
    "838485868788898a8b8c8d8e8f9091929363a3159c2b9ffdc4c671ea64dc45fcecd2325acf52b42026a614442fe44c23"
    "3e4c3c43dcc08fb0ae904498e8eb54d331c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedff6804203976e11"
    "d12793f9506fc292934bf643aac41457f0f5974fcb7541d35d56d8cb5e704c9a69ecfcad32ebbd8e4a0ea2c4467c9b33"
    "5ede70cc68a2b37274cab8e51774316bb5983ed08c1198d3af414ff00b94f79fa1eee7dbb0eb3e037ec5b9d5234c7e95"
    "7faa38f5fdc2d5765840076fcba6dd1333202956923a3fb9cad2d524fcd0211e71f47d5f715b589aa10c3be32bc442e1"
    "b085ec7109bc159c730defe919cf1d8adc8df54b6054f1d107ab8aa87404eb52e7ab30c427f1b3ae98c5247ec05f8e05"
    "6a3b4be2ea0f6fe41f9bd5ab50ba674e622198d4af3c97e1b808e112ebf0cb80f3fbf6c71b5fb5a0e038adb7373403ce"
    "60a1bc06ab5f501f603a23d74fd547b27759e1a58c3d897ad3";

}  // namespace tavrin::testing
