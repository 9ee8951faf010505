// The store file: its image, what it refuses, saves that keep what was
// there, the backup, and the settings file beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>
#ifdef _WIN32
#include <windows.h>
#include <sddl.h>

#include <algorithm>

#include "system/utf16.h"
#endif
#ifdef __linux__
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "crypt/crypt.h"
#include "support/format_vectors.h"
#include "store/cipher_settings.h"
#include "store/inifile.h"
#include "store/passwd_list.h"
#include "system/platform.h"
#include "store/store_file.h"
#include "support/store_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

using testing::Names;
using testing::Rec;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class StoreFile : public testing::FolderTest {
 protected:
  // The encrypted image of the given plain bytes, as SaveToFile writes it.
  std::string Encrypted(const std::string& plain) {
    TCrypt c;
    c.SetKey(StoreKey());
    c.Prepare(cmEncrypt);
    c.LoadBuffer(reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int32_t>(plain.size()));
    const int32_t m = c.Run(true);
    return std::string(reinterpret_cast<const char*>(c.FBuffer.get()), static_cast<size_t>(m));
  }
};

TEST_F(StoreFile, SizesAndRoundTrip) {
  TPasswdList list;
  list.SaveToFile("");  // no name: nothing written
  const std::pair<int, uintmax_t> sizes[] = {{0, 0}, {1, 56}, {2, 104}, {8, 408}};
  for (auto [count, size] : sizes) {
    TPasswdList l;
    for (int i = 0; i < count; ++i) {
      const char digit = static_cast<char>('0' + i);
      l.Put(Rec({'n', digit}, {'k', 'e', 'y', digit}, i % 2 ? "s" : ""));
    }
    l.SaveToFile(Path("s.dat"));
    EXPECT_EQ(fs::file_size(Path("s.dat")), size) << count;
    TPasswdList back;
    back.FActive = 3;
    back.LoadFromFile(Path("s.dat"));
    EXPECT_EQ(back.FActive, -1);
    ASSERT_EQ(back.Count(), count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(back.GetName(i), l.GetName(i));
      EXPECT_EQ(back.GetMasterKey(i), l.GetMasterKey(i));
      EXPECT_EQ(back.GetSubKey(i), l.GetSubKey(i));
    }
  }
  // The format: records back to back, encrypted under the store key.
  TPasswdRec r = Rec("name", "master", "sub");
  std::string plain(reinterpret_cast<const char*>(&r), kStoreRecordSize);  // the older format's record: name and keys
  TPasswdList one;
  one.Put(r);
  one.SaveToFile(Path("one.dat"));
  EXPECT_EQ(ReadFile(Path("one.dat")), Encrypted(plain));
}

TEST_F(StoreFile, KnownImageUnderTheBuiltInStoreKey) {
  EXPECT_EQ(StoreKey(), "p4Ck#sT0re-Vn8");
  const auto records = testing::FormatVectors("store");
  ASSERT_EQ(records.size(), 1u);
  const std::string image = testing::HexText(records[0].Get("image"));
  std::vector<std::string> names;
  std::istringstream in(records[0].Get("names"));
  for (std::string hex; in >> hex;) names.push_back(testing::HexText(hex));
  WriteFile(Path("known.dat"), image);
  TPasswdList list;
  list.LoadFromFile(Path("known.dat"));
  EXPECT_EQ(Names(list), names);
  list.SaveToFile(Path("again.dat"));
  EXPECT_EQ(ReadFile(Path("again.dat")), image);
}

TEST_F(StoreFile, MissingAndOddFiles) {
  TPasswdList list;
  list.Put(Rec("keep", "k"));
  list.FActive = 0;
  list.LoadFromFile(Path("missing.dat"));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.FActive, 0);
  list.LoadFromFile(dir_.string());  // a folder is not a store file
  EXPECT_EQ(list.Count(), 1);

  WriteFile(Path("empty.dat"), "");
  list.LoadFromFile(Path("empty.dat"));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FActive, -1);

  // Two records with the same name: one entry, first place, second keys.
  TPasswdRec a = Rec("same", "first"), b = Rec("other", "x"), c = Rec("same", "second");
  std::string plain;
  for (const TPasswdRec* r : {&a, &b, &c}) plain.append(reinterpret_cast<const char*>(r), 51);
  WriteFile(Path("dup.dat"), Encrypted(plain));
  list.LoadFromFile(Path("dup.dat"));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"same", "other"}));
  EXPECT_EQ(list.GetMasterKey(0), "second");

}

// A store whose length fits no whole number of entries lost bytes: it is
// refused whole, as cut short, and the list keeps what it had.
TEST_F(StoreFile, StoreCutShortIsRefused) {
  TPasswdList saved;
  for (const char* name : {"one", "two", "three"}) saved.Put(Rec(name, "k"));
  saved.SaveToFile(Path("s.dat"));
  const std::string whole = ReadFile(Path("s.dat"));
  ASSERT_EQ(whole.size(), 160u);
  for (const size_t size : {size_t{1}, size_t{8}, size_t{48}, size_t{50}, size_t{130}, size_t{152}}) {
    SCOPED_TRACE(size);
    WriteFile(Path("cut.dat"), whole.substr(0, size));
    TPasswdList list;
    list.Put(Rec("keep", "k"));
    try {
      list.LoadFromFile(Path("cut.dat"));
      ADD_FAILURE() << "loaded " << list.Count();
    } catch (const EStoreRefused& e) {
      EXPECT_TRUE(e.CutShort);
      EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos);
    }
    EXPECT_EQ(Names(list), std::vector<std::string>{"keep"});
  }
  // Every length a whole number of entries has loads.
  for (const size_t n : {0, 1, 2}) {
    WriteFile(Path("part.dat"), whole.substr(0, (51 * n + 7) / 8 * 8));
    TPasswdList list;
    EXPECT_NO_THROW(list.LoadFromFile(Path("part.dat")));
    EXPECT_EQ(list.Count(), static_cast<int32_t>(n));
  }
}

// A store that does not decode is refused whole, and the list keeps what
// it had: the next save must not write junk over the user's entries.
TEST_F(StoreFile, StoreThatDoesNotDecodeIsRefusedAndChangesNothing) {
  TPasswdList saved;
  saved.Put(Rec("one", "k1"));
  saved.Put(Rec("two", "k2", "s2"));
  saved.SaveToFile(Path("s.dat"));
  std::string damaged = ReadFile(Path("s.dat"));
  damaged[49] = static_cast<char>(damaged[49] ^ 0x40);  // the block of the second length byte
  WriteFile(Path("damaged.dat"), damaged);

  struct Case {
    const char* file;
    const char* storeKey;
  };
  for (const Case k : {Case{"s.dat", "another-key-14"}, Case{"damaged.dat", ""}}) {
    SCOPED_TRACE(k.file);
    TPasswdList list;
    if (*k.storeKey) list.FStoreKey = k.storeKey;
    list.Put(Rec("keep", "k"));
    list.FActive = 0;
    try {
      list.LoadFromFile(Path(k.file));
      ADD_FAILURE() << "loaded";
    } catch (const EStoreRefused& e) {
      EXPECT_EQ(e.FileName, Path(k.file));
      EXPECT_NE(std::string(e.what()).find(Path(k.file)), std::string::npos);
    }
    EXPECT_EQ(Names(list), std::vector<std::string>{"keep"});
    EXPECT_EQ(list.FActive, 0);
  }
}

TEST_F(StoreFile, FailedSaveLeavesWhatWasThereWhole) {
  TPasswdList list;
  list.Put(Rec("a", "k"));
  // A folder where the file would go cannot be replaced.
  fs::create_directories(Path("s.dat"));
  WriteFile(Path("s.dat/inside"), "kept");
  EXPECT_THROW(list.SaveToFile(Path("s.dat")), EInOutError);
  EXPECT_EQ(ReadFile(Path("s.dat/inside")), "kept");
  // A folder that does not exist: the error carries the OS code.
  try {
    list.SaveToFile(Path("no/such/folder/s.dat"));
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.ErrorCode, 0);
  }
  // No temporary file is left behind.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) entries += e.path().filename() != "s.dat";
  EXPECT_EQ(entries, 0u);
}

// A backup that cannot be written is reported, but the store is saved.
TEST_F(StoreFile, BackupThatCannotBeWrittenDoesNotStopTheSave) {
  TPasswdList list;
  list.Put(Rec("a", "k"));
  EXPECT_EQ(list.SaveToFile(Path("s.dat")), 0);
  fs::create_directories(Path("s.dat.bak/x"));
  list.Put(Rec("b", "k"));
  EXPECT_NE(list.SaveToFile(Path("s.dat")), 0);
  TPasswdList back;
  back.LoadFromFile(Path("s.dat"));
  EXPECT_EQ(back.Count(), 2);
}

#ifndef _WIN32
TEST_F(StoreFile, SaveKeepsTheFilesPermissions) {
  TPasswdList list;
  list.Put(Rec("a", "k"));
  list.SaveToFile(Path("new.dat"));
  EXPECT_EQ(fs::status(Path("new.dat")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(Path("new.dat"), readOnly);
  list.SaveToFile(Path("new.dat"));
  EXPECT_EQ(fs::status(Path("new.dat")).permissions(), readOnly);
}
#endif

#ifdef _WIN32
// The DACL of a file in the system's text form.
std::wstring RightsText(const std::string& file) {
  DWORD needed = 0;
  const std::wstring name = WideOfUtf8(file);
  GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<uint8_t> descriptor(needed);
  if (needed == 0 || !GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
    return L"(unreadable)";
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr))
    return L"(no text)";
  std::wstring out = text;
  LocalFree(text);
  return out;
}

// ReplaceFileW failing as it may, the others' files left as each failure
// leaves them: nothing moved, or the file to replace already under the
// backup's name, or gone.
bool ReplaceRefused(const wchar_t*, const wchar_t*, const wchar_t*) {
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}
bool ReplacementNotMoved(const wchar_t*, const wchar_t*, const wchar_t*) {
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return false;
}
bool ReplacedMovedAside(const wchar_t* replaced, const wchar_t*, const wchar_t* backup) {
  MoveFileW(replaced, backup);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
  return false;
}
bool ReplacedGone(const wchar_t* replaced, const wchar_t*, const wchar_t*) {
  DeleteFileW(replaced);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return false;
}

// Whatever way ReplaceFileW fails, a save keeps the store's rights and
// attributes as they were (its backup's too), and leaves no file of its own.
TEST_F(StoreFile, SaveKeepsTheRightsWhenReplaceFileFails) {
  const std::pair<const char*, TReplaceFileW> failures[] = {{"refused", ReplaceRefused},
                                                            {"replacement not moved", ReplacementNotMoved},
                                                            {"replaced moved aside", ReplacedMovedAside},
                                                            {"replaced gone", ReplacedGone}};
  const std::string store = Path("s.dat");
  TPasswdList list;
  list.Put(Rec("a", "k"));
  list.SaveToFile(store);
  list.SaveToFile(store);
  // The owner alone, not handed down from the folder: a new file there
  // would be readable by others.
  PSECURITY_DESCRIPTOR own = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &own, nullptr));
  for (const std::string& file : {store, store + ".bak"}) {
    ASSERT_TRUE(SetFileSecurityW(WideOfUtf8(file).c_str(), DACL_SECURITY_INFORMATION, own));
    ASSERT_TRUE(SetFileAttributesW(WideOfUtf8(file).c_str(), FILE_ATTRIBUTE_HIDDEN));
  }
  LocalFree(own);
  const std::wstring rights = RightsText(store);
  // Wine keeps rights as the file's mode: others may not read it either.
  ASSERT_EQ(rights.find(L";;;WD)"), std::wstring::npos) << Utf8OfWide(rights);
  int n = 0;
  for (const auto& [name, replace] : failures) {
    SCOPED_TRACE(name);
    SetReplaceFileForTesting(replace);
    list.Put(Rec("entry " + std::to_string(++n), "k"));
    EXPECT_NO_THROW(list.SaveToFile(store));
    SetReplaceFileForTesting(nullptr);
    for (const std::string& file : {store, store + ".bak"}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(Utf8OfWide(RightsText(file)), Utf8OfWide(rights));
      EXPECT_TRUE(GetFileAttributesW(WideOfUtf8(file).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    }
    TPasswdList back;
    back.LoadFromFile(store);
    EXPECT_EQ(back.Count(), n + 1);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"s.dat", "s.dat.bak"}));
  }
}
#endif

#ifdef __linux__
// An ACL as the system keeps it (system.posix_acl_access): its owner, one
// named user, its group, the mask and others, each with its rights.
std::string AclOf(uint32_t namedUser, uint16_t userRights) {
  std::string blob;
  auto put = [&blob](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) blob += static_cast<char>(v >> (8 * i));
  };
  put(2, 4);  // the format's version
  for (const auto& [tag, rights, id] : {std::tuple{1u, 6u, ~0u}, std::tuple{2u, uint32_t{userRights}, namedUser},
                                       std::tuple{4u, 4u, ~0u}, std::tuple{0x10u, 6u, ~0u}, std::tuple{0x20u, 0u, ~0u}}) {
    put(tag, 2);
    put(rights, 2);
    put(id, 4);
  }
  return blob;
}

std::string Attribute(const std::string& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
  value.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return value;
}

// A store keeps what it had across a save: its ACL, its extended
// attributes and, where this process may set them, its owner and group;
// its backup takes the same.
TEST_F(StoreFile, SaveKeepsTheFilesAclAttributesOwnerAndGroup) {
  TPasswdList list;
  list.Put(Rec("a", "k"));
  const std::string store = Path("s.dat");
  list.SaveToFile(store);
  const std::string acl = AclOf(54321, 4);
  if (setxattr(store.c_str(), "user.tavrin-note", "kept", 4, 0) != 0 ||
      setxattr(store.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(store.c_str(), 4242, 4343), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(store.c_str(), &before), 0);
  list.Put(Rec("b", "k"));
  list.SaveToFile(store);
  for (const std::string& file : {store, store + ".bak"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Attribute(file, "user.tavrin-note"), "kept");
    EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (root) {
      EXPECT_EQ(after.st_uid, 4242u);
      EXPECT_EQ(after.st_gid, 4343u);
    }
  }
  TPasswdList back;
  back.LoadFromFile(store);
  EXPECT_EQ(back.Count(), 2);
}
#endif

// Each change merged into the store as another writer left it: what the
// other writer did stays, what this one did is added.
TEST_F(StoreFile, EverySaveKeepsThePreviousStoreAsBackup) {
  TPasswdList list;
  list.Put(Rec("first", "k"));
  list.SaveToFile(Path("s.dat"));
  EXPECT_FALSE(fs::exists(Path("s.dat.bak")));  // nothing to keep yet
  const std::string one = ReadFile(Path("s.dat"));
  list.Put(Rec("second", "k"));
  list.SaveToFile(Path("s.dat"));
  EXPECT_EQ(ReadFile(Path("s.dat.bak")), one);
  const std::string two = ReadFile(Path("s.dat"));
  list.Put(Rec("third", "k"));
  list.SaveToFile(Path("s.dat"));
  EXPECT_EQ(ReadFile(Path("s.dat.bak")), two);  // one generation
  EXPECT_FALSE(fs::exists(Path("s.dat.bak.bak")));
}

TEST_F(StoreFile, SaveWritesThroughASymbolicLink) {
  TPasswdList list;
  list.Put(Rec("a", "k"));
  fs::create_directories(dir_ / "real");
  list.SaveToFile(Path("real/s.dat"));
  std::error_code error;
  fs::create_symlink(dir_ / "real" / "s.dat", dir_ / "link.dat", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  list.Put(Rec("b", "k"));
  list.SaveToFile(Path("link.dat"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.dat"));
  TPasswdList back;
  back.LoadFromFile(Path("real/s.dat"));
  EXPECT_EQ(back.Count(), 2);
}

TEST_F(StoreFile, ReadOnlyFileLoadsWhenOpenedForReading) {
  TPasswdList list;
  list.Put(Rec("a", "k"));
  list.SaveToFile(Path("s.dat"));
  fs::permissions(Path("s.dat"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TPasswdList back;
  back.LoadFromFile(Path("s.dat"), true);
  EXPECT_EQ(back.Count(), 1);
  fs::permissions(Path("s.dat"), fs::perms::owner_all);
}

// The settings file as the Windows profile functions write it, its values
// as bytes: a Shift-JIS entry name stays as it was, on any system.
TEST_F(StoreFile, SettingsFileKeepsItsFormAndItsBytes) {
  const std::string sjisName = "\x96\xbc\x91\x4f";  // a name whose second byte is a backslash
  {
    TIniFile ini(Path("new.ini"));
    ini.WriteInteger("OPTION", "TOGGLE", 49242);
    ini.WriteString("OPTION", "PASSID", sjisName);
    ini.WriteInteger("OPTION", "TOGGLE", 0);  // in place
  }
  EXPECT_EQ(ReadFile(Path("new.ini")), "[OPTION]\r\nTOGGLE=0\r\nPASSID=" + sjisName + "\r\n");
  WriteFile(Path("old.ini"), "; kept\n[option]\nclipview = 1 \n\n[CIPHER]\nSTOREKEY=\"a b\"\n");
  {
    TIniFile ini(Path("old.ini"));
    EXPECT_EQ(ini.ReadInteger("OPTION", "CLIPVIEW", -1), 1);
    EXPECT_EQ(ini.ReadString("cipher", "storekey", ""), "a b");
    EXPECT_EQ(ini.ReadString("OPTION", "MISSING", "fallback"), "fallback");
    ini.WriteString("OPTION", "PASSID", sjisName);
  }
  EXPECT_EQ(ReadFile(Path("old.ini")),
            "; kept\r\n[option]\r\nclipview = 1 \r\nPASSID=" + sjisName + "\r\n\r\n[CIPHER]\r\nSTOREKEY=\"a b\"\r\n");
  EXPECT_EQ(TIniFile(Path("old.ini")).ReadString("OPTION", "PASSID", ""), sjisName);
  fs::create_directories(Path("dir.ini"));
  EXPECT_THROW(TIniFile(Path("dir.ini")).WriteString("OPTION", "A", "1"), EIniFileError);
}

// Each file from outside has a named limit, told before it is read: a
// store or a settings file of just that size is read, one byte (or one
// entry) more is refused, and nothing is written over.
TEST_F(StoreFile, NamedLimitsOfTheStoreAndTheSettingsFile) {
  // A store of zeros decodes to noise: refused for what it holds, at the
  // limit; for its size past it.
  for (const auto& [extra, tooLarge] : {std::pair{size_t{0}, false}, std::pair{size_t{8}, true}}) {
    SCOPED_TRACE(extra);
    const std::string store = Path("big.dat");
    WriteFile(store, "");
    fs::resize_file(store, kStoreFileMost + extra);
    TPasswdList list;
    try {
      list.LoadFromFile(store);
      ADD_FAILURE() << "loaded";
    } catch (const EFileTooLarge& e) {
      EXPECT_TRUE(tooLarge);
      EXPECT_EQ(e.Most, kStoreFileMost);
      EXPECT_EQ(e.FileName, store);
      EXPECT_NE(std::string(e.what()).find(std::to_string(kStoreFileMost)), std::string::npos) << e.what();
    } catch (const EStoreRefused&) {
      EXPECT_FALSE(tooLarge);
    }
  }
  // As many entries as a store may hold are written; one more is refused.
  std::vector<TPasswdRec> records(kStoreEntriesMost, Rec("same", "k"));
  const std::string store = Path("full.dat");
  WriteStore(store, records, StoreKey());
  EXPECT_LE(fs::file_size(store), kStoreFileMost);
  EXPECT_EQ(ReadStore(store, StoreKey())->size(), 1u);
  records.push_back(Rec("one more", "k"));
  WriteFile(store, "as it was");
  EXPECT_THROW(WriteStore(store, records, StoreKey()), EFileTooLarge);
  EXPECT_EQ(ReadFile(store), "as it was");

  const std::string head = "[OPTION]\r\nTOGGLE=7\r\n;";
  for (const auto& [extra, tooLarge] : {std::pair{size_t{0}, false}, std::pair{size_t{1}, true}}) {
    SCOPED_TRACE(extra);
    const std::string bytes = head + std::string(kSettingsFileMost + extra - head.size(), 'x');
    WriteFile(Path("big.ini"), bytes);
    TIniFile ini(Path("big.ini"));
    EXPECT_EQ(ini.ReadInteger("OPTION", "TOGGLE", -1), tooLarge ? -1 : 7);
    EXPECT_EQ(ini.ReadError(), tooLarge ? kFileTooLargeCode : 0);
    if (tooLarge) {
      EXPECT_THROW(ini.WriteInteger("OPTION", "TOGGLE", 8), EIniFileError);
      EXPECT_EQ(ReadFile(Path("big.ini")), bytes);
    }
  }
  // A write that would pass the limit is refused and leaves the file.
  TIniFile ini(Path("small.ini"));
  ini.WriteInteger("OPTION", "TOGGLE", 1);
  EXPECT_THROW(ini.WriteString("OPTION", "LONG", std::string(kSettingsFileMost, 'y')), EIniFileError);
  EXPECT_EQ(ReadFile(Path("small.ini")), "[OPTION]\r\nTOGGLE=1\r\n");
}

TEST_F(StoreFile, StoreKeyFromTheSettingsFile) {
  WriteFile(Path("t.ini"), "[OPTION]\r\nTOGGLE=0\r\n[cipher]\r\n StoreKey = \"another-key-14\" \r\n");
  EXPECT_EQ(ReadIniValue(Path("t.ini"), "CIPHER", "STOREKEY"), "another-key-14");
  EXPECT_EQ(ReadIniValue(Path("t.ini"), "CIPHER", "DEFAULTKEY"), "");
  EXPECT_EQ(ReadIniValue(Path("none.ini"), "CIPHER", "STOREKEY"), "");

  TPasswdList builtIn;
  builtIn.Put(Rec("a", "k"));
  builtIn.SaveToFile(Path("s.dat"));
  LoadCipherSettings(Path("t.ini"));
  TPasswdList other;  // takes the store key in force at creation
  EXPECT_THROW(other.LoadFromFile(Path("s.dat")), EStoreRefused);
  LoadCipherSettings(Path("none.ini"));  // back to the built-in keys
  TPasswdList again;
  again.LoadFromFile(Path("s.dat"));
  EXPECT_EQ(again.GetName(0), "a");
}

}  // namespace
}  // namespace tavrin
