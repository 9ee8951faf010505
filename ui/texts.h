// Every text a person reads, in UTF-8 as every text inside the program: one
// table a language, the one in use chosen at start.
#pragma once

#include "ui/application.h"

namespace tavrin::texts {

// Holds the interface's strings as two constant tables of the same type, one Japanese and one
// English, and picks between them at run time. Each call of Texts() compares the application's
// Language with "en" and returns a reference to one table, so any other value, an empty one
// included, gives Japanese. Language therefore has to be set before the first text is asked for,
// and a reference kept from earlier stays with its table if Language changes. The entries point at
// string literals, which live as long as the program and must not be freed.
inline constexpr char kMutexName[] = "Tavrin_Mutex_Execute";
// Stands outside the tables because both languages share it. The StartOffByUser texts spell the
// program's name out themselves, so a change here doesn't reach them.
inline constexpr char kTitle[] = "KettrinLite. v1.0";

// Both tables fill this struct by position, so the order of the fields is the order of the
// strings. A field added, removed or moved here needs the same change at the same place in both
// tables. Every member has the same type, so the compiler can't notice two swapped strings.
struct TTexts {
  const char* Refusal;
  const char* StartError;
  const char* Pause;
  const char* Resume;
  const char* WatchTip;
  const char* SleepTip;
  const char* JoinFailed;
  const char* WriteFailed;
  const char* Warning;
  const char* CannotReadStore;
  const char* CannotWriteStore;
  // Covers two causes at once, another key or damage. StoreCut below is the text for a file that
  // ends early or is damaged. Both end in a colon, so the file's name can follow.
  const char* StoreRefused;
  const char* StoreCut;
  // Tells the user that the file stays untouched and that changes go to another one, whose name
  // follows the colon. StoreNowhere is the counterpart when no such file can be had, and ends in a
  // full stop because there is nothing to name.
  const char* StoreKeptAside;
  const char* StoreNowhere;
  // Reports a partial success: the new contents are saved, and only the copy of the previous ones
  // is missing. It must not be shown for a failed save, which is CannotWriteStore.
  const char* BackupFailed;
  const char* FilesNowhere;
  // Explains the buttons of a Yes/No/Cancel question: Yes saves again, No exits without saving,
  // Cancel keeps running. The box that shows it has to offer these three and act on them in this
  // sense.
  const char* RetryOrEnd;
  const char* NoSuchFile;
  const char* NotShiftJis;
  // The limit is counted in Shift-JIS bytes, not characters: a full-width character takes two, so
  // 8 of them fill the 16 bytes, while ASCII letters take one each and 16 fit. The numbers are
  // written into the text and have to be changed together with the limit itself.
  const char* TooLong;
  const char* CannotOpenClipboard;
  const char* CannotConvertClipboard;
  const char* OutOfMemory;
  const char* InternalError;
  // The about box's caption: these around the program's title.
  const char* AboutBefore;
  // With kTitle in the middle, Japanese gives "" + "KettrinLite. v1.0" + " の情報", and English gives
  // "About " + "KettrinLite. v1.0" + "". The two parts carry their own blanks, so none is to be
  // added when joining them.
  const char* AboutAfter;
  // Promises that nothing is sealed until the user chooses, so watching has to be paused already
  // when this shows. OK takes the default key and Cancel leaves the choice to the menu.
  // ActiveNamedMissing differs: there, text goes on being sealed under the default key.
  const char* ActiveGone;
  const char* NameBlank;
  const char* NameTooLong;
  const char* NameExists;
  // Yes replaces the keys of names already present, No keeps them, and Cancel imports nothing at
  // all. Nothing may therefore be merged before the answer is known.
  const char* ImportExisting;
  const char* SameHotkeys;
  // Like the other texts that say the clipboard is left as it is, this holds only on a path that
  // hasn't changed the clipboard yet.
  const char* ArmourCut;
  const char* HotkeyTaken;
  const char* SavingStore;
  const char* StoreUnsaved;
  // The change isn't lost in this case: the text says that it is kept and written with the next
  // save, so the pending change must survive the failed attempt. The 10 seconds repeat the length
  // of the wait and have to follow it.
  const char* StoreBusy;
  // States the accepted range, 10 to 600 seconds, as plain text; the check of the input has to use
  // the same bounds.
  const char* ClearDelayRange;
  const char* ProgramBlank;
  const char* ProgramNotName;
  const char* StartupFailed;
  const char* StartOffByUser;
  const char* StartMoved;
  const char* Encrypted;
  const char* Decrypted;
  const char* DefaultKeyName;
  const char* KeyNotShiftJis;
  // Suggests the one-shot hotkey because that seals the armour a second time instead of opening
  // it.
  const char* OtherKeysArmour;
  const char* ActiveNamedMissing;
  const char* ChooseEntry;
  const char* CopyOwnerSilent;
  const char* NamesWithControls;
  // The protected store.
  const char* PassphraseWrong;
  // A label that ends in a colon, for the number of seconds to follow. With the number last, the
  // same wording fits any count.
  const char* PassphraseWait;
  const char* PassphraseBlank;
  const char* PassphrasesDiffer;
  const char* LockedTip;
  const char* LockItem;
  const char* UnlockItem;
  const char* StoreLocked;
  const char* StoreProtected;
  // A question rather than a notice: it ends by asking whether to save, so the answer has to be
  // taken before the file is written.
  const char* OlderCopyWarning;
  // age entries.
  const char* KindKeyPair;
  const char* KindPassphrase;
  const char* RecipientNameBlank;
  const char* RecipientKeyBlank;
  const char* RecipientBad;
  const char* RecipientExists;
  const char* ChooseRecipient;
  const char* AgeNeedsProtection;
  const char* AgeNotForTheseKeys;
  // Means that opening was refused because of the work asked for, not that the passphrase was
  // wrong; AgeWrongPassphrase is the text for that.
  const char* AgeWorkFactorTooHigh;
  const char* AgeWrongPassphrase;
  // For armour sealed under a passphrase when that passphrase's entry isn't the active one. The
  // remedy it gives is to make that entry active.
  const char* AgePassphraseArmour;
  const char* AgeBroken;
  const char* IdentityFileBad;
  const char* PublicKeyCopied;
  const char* AgeNameHint;
  const char* RecipientsTooMany;
  // Counted in UTF-8 bytes, unlike entry names, which are counted in Shift-JIS. A kana takes three
  // bytes here, so 21 of them (63 bytes) fit and 22 (66) don't.
  const char* RecipientNameBad;
  const char* AgePassphraseBad;
  const char* EntryNameBad;
  const char* NameTakenByAge;
  // Tells how many age entries the older format had to leave out. The count follows the colon.
  const char* OlderCopyLeftOut;
  const char* RecipientsFileBad;
  const char* RecipientsAdded;
};

// Strings without a comma between them join into one entry: StartOffByUser is three literals but a
// single field. A comma lost between two entries joins them as well, moves every later text up by
// one field and leaves RecipientsAdded null, and this still compiles. One string too many doesn't
// compile.
inline constexpr TTexts kJapanese = {
    "２つ以上のプロセスは実行できません",
    "起動エラー",
    "一時停止",
    "再開",
    "(･_･)監視ﾓｰﾄﾞ...",
    "(-_-)Zzzz...",
    "SetClipboardViewer() に失敗しました",
    "ﾌｧｲﾙに書込めませんでした\n処理をｽｷｯﾌﾟします",
    "警告",
    "パスワードファイルを読み込めません:",
    "パスワードファイルを保存できません:",
    "パスワードファイルを開けません (別のキーで暗号化されているか、壊れています):",
    "パスワードファイルが途中で切れているか、壊れています:",
    "このファイルには書き込みません。パスワードの変更は次のファイルに保存します:",
    "パスワードの変更を保存できるファイルがありません。変更は終了時に失われます。",
    "パスワードファイルは保存しましたが、以前の内容を次のファイルに残せませんでした:",
    "設定とパスワードを保存できるフォルダがありません。変更は終了時に失われます:",
    "[はい] もう一度保存する　[いいえ] 保存せずに終了する　[キャンセル] 終了しない",
    "ファイルが見つかりません:",
    "登録名には Shift-JIS にある文字だけが使えます:",
    "キーは Shift-JIS で16バイト (全角8文字) までです。",
    "クリップボードを開くことができません。",
    "クリップボードのテキストを変換できません。",
    "メモリが足りません。",
    "内部エラーが発生しました。",
    "",
    " の情報",
    "アクティブなパスワードがなくなったため、監視を一時停止しました。選ぶまで何も暗号化しません。\r\n"
    "[OK] 既定のキー (どのコピーも持つキー) を使う　[キャンセル] メニューからパスワードを選ぶ",
    "登録名を入力してください。",
    "登録名は Shift-JIS で16バイト (全角8文字) までです:",
    "この登録名はすでにあります。キーを置き換えますか?",
    "取り込むファイルには、すでにある登録名が含まれています。\r\n"
    "[はい] キーを置き換える　[いいえ] 今のキーを残す　[キャンセル] 取り込まない",
    "２つのホットキーに同じキーは使えません。",
    "暗号文が途中で切れています。クリップボードはそのままにします。",
    "次のホットキーは他のプログラムが使っているため、使えません:",
    "パスワードの変更を保存しています",
    "パスワードの変更を保存できません",
    "ほかのプログラムが 10 秒以上パスワードファイルを変更中のため、保存できませんでした。変更は保持し、次の保存で書き込みます:",
    "復号したテキストを消去するまでの秒数は 10 から 600 までです。",
    "プログラムのファイル名を入力してください (例: Code.exe)。",
    "ファイル名だけを入力してください (\\ / : * ? \" < > | は使えません):",
    "Windows の起動時に実行するよう登録できません:",
    "Windows の起動時の実行は、タスク マネージャーまたは設定で無効にされています。\r\n"
    "有効にするには、タスク マネージャーの [スタートアップ] タブ、または [設定] の [アプリ] > [スタートアップ] で "
    "KettrinLite を有効にしてください。",
    "Windows の起動時に実行 (移動前の場所)",
    "暗号化しました",
    "復号しました",
    "既定のキー",
    "キーには Shift-JIS にある文字だけが使えます。",
    "この暗号文は、アクティブなパスワードのキーでは開けません。クリップボードはそのままにします "
    "(ワンショットのホットキーで、さらに暗号化できます)。",
    "設定にあるアクティブなパスワードが、パスワードファイルにありません。テキストは既定のキーで暗号化されます:",
    "先にアクティブなパスワードを選んでください。使っていたものはなくなりました。",
    "コピーしたプログラムが応答しないため、クリップボードはそのままにします。",
    "登録名に制御文字 (改行、タブなど) は使えません。",
    "パスフレーズが違います",
    "次に入力できるまでの秒数:",
    "パスフレーズを入力してください",
    "２つのパスフレーズが違います",
    "(ロック中) パスワードファイルはロックされています",
    "ロック",
    "ロック解除...",
    "パスワードファイルはロックされています。パスフレーズを入力するまで、テキストは暗号化も復号もされません",
    "保護済み",
    "旧形式のファイルは、どのコピーのプログラムにもあるキーでしか守られません。このファイルを他人に渡さないでください。保存しますか?",
    "鍵ペア",
    "パスフレーズ",
    "受取人の名前を入力してください。",
    "受取人の公開鍵 (age1 で始まる) を貼り付けてください。",
    "age の公開鍵ではありません:",
    "この公開鍵はすでに受取人にあります:",
    "受取人の一覧から選んでください。",
    "age の登録は保護されたパスワードファイルにだけ保存できます。先に [パスワード] ページの [保護] で保護してください。",
    "この age の暗号文は、パスワードファイルのどの鍵でも開けません。クリップボードはそのままにします。",
    "この age の暗号文のパスフレーズの作業係数が上限を超えているため、開きません。クリップボードはそのままにします。",
    "この age の暗号文は、アクティブなパスフレーズでは開けません。クリップボードはそのままにします。",
    "この age の暗号文はパスフレーズで暗号化されています。開くには、そのパスフレーズの登録をアクティブにしてください。クリップボードはそのままにします。",
    "この age の暗号文は壊れています。クリップボードはそのままにします:",
    "age の鍵ファイルとして読めません:",
    "公開鍵をコピーしました",
    "登録名を入力してから、鍵ペアを作るか鍵ファイルを取り込んでください。",
    "１つの鍵ペアの受取人が上限に達しました。",
    "受取人の名前は UTF-8 で64バイトまでで、制御文字は使えません。",
    "パスフレーズは空にできず、UTF-8 で1024バイトまでです。",
    "登録名は Shift-JIS で1から16バイトまでで、制御文字は使えません。",
    "この登録名は age の登録が使っています。別の名前にしてください:",
    "旧形式のファイルには age の登録を保存できないため、含めませんでした。その数:",
    "受取人ファイルを読めません。受取人は追加していません:",
    "追加した受取人の数:",
};

// Keeps the order of kJapanese, though long entries are split over lines at other places, so
// compare the two by field and not by line. The empty string after "About " is AboutAfter and has
// to stay: without it the ActiveGone text would land in the caption and all later texts would
// shift.
inline constexpr TTexts kEnglish = {
    "Only one copy of the program can run",
    "Start-up error",
    "Pause",
    "Resume",
    "(･_･) Watching...",
    "(-_-)Zzzz...",
    "SetClipboardViewer() failed",
    "Could not write the file\nIt is skipped",
    "Warning",
    "Cannot read the password file:",
    "Cannot save the password file:",
    "Cannot open the password file (encrypted under another key, or damaged):",
    "The password file is cut short or damaged:",
    "This file is left as it is. Password changes are saved to this file instead:",
    "No file can keep password changes. They will be lost at exit.",
    "The password file was saved, but its previous contents could not be kept in:",
    "No folder can keep the settings and passwords. Changes will be lost at exit:",
    "[Yes] Try to save again   [No] Exit without saving   [Cancel] Keep running",
    "File not found:",
    "An entry name can hold only characters that Shift-JIS has:",
    "A key is at most 16 bytes in Shift-JIS (8 Japanese characters).",
    "Cannot open the clipboard.",
    "Cannot convert the clipboard's text.",
    "Out of memory.",
    "An internal error occurred.",
    "About ",
    "",
    "The active entry is gone, and watching is paused: nothing is sealed until you choose.\r\n"
    "[OK] Use the default key, which every copy of the program holds   [Cancel] Choose an entry in the menu",
    "Type a name for the entry.",
    "A name is at most 16 bytes in Shift-JIS (8 Japanese characters):",
    "An entry of this name exists. Replace its keys?",
    "The file holds names that exist here.\r\n"
    "[Yes] Replace their keys   [No] Keep the keys here   [Cancel] Import nothing",
    "Two hotkeys cannot be the same key.",
    "The armoured text is cut short. The clipboard is left as it is.",
    "Another program holds this hotkey, so it does nothing here:",
    "Saving password changes",
    "Password changes cannot be saved",
    "Another program has been changing the password file for over 10 seconds, so it was not saved. "
    "The change is kept and saved with the next one:",
    "The seconds before decrypted text is cleared are 10 to 600.",
    "Type a program's file name (for example Code.exe).",
    "Type a file name only (without \\ / : * ? \" < > |):",
    "Cannot register the program to start with Windows:",
    "Starting with Windows was turned off in Task Manager or Settings.\r\n"
    "To turn it back on, enable KettrinLite on the Startup tab of Task Manager, or in Settings under "
    "Apps > Startup.",
    "Start with Windows (from its old place)",
    "Encrypted",
    "Decrypted",
    "the default key",
    "A key can hold only characters that Shift-JIS has.",
    "This armour does not open under the active entry's keys. The clipboard is left as it is "
    "(the one-shot hotkey seals it again).",
    "The active entry of the settings is not in the password file. Text is sealed under the default key:",
    "Choose the active entry first: the one in use is gone.",
    "The program that copied the text does not answer, so the clipboard is left as it is.",
    "An entry name may not hold a control character (a line break, a tab...).",
    "The passphrase is wrong",
    "Seconds before the next try:",
    "Type a passphrase",
    "The two passphrases differ",
    "(locked) The password file is locked",
    "Lock",
    "Unlock...",
    "The password file is locked. Until its passphrase is typed, no text is encrypted or decrypted",
    "Protected",
    "A file in the older format is protected only by a key every copy of the program holds. "
    "Keep it to yourself. Save it?",
    "key pair",
    "passphrase",
    "Type a name for the recipient.",
    "Paste the recipient's public key (it begins with age1).",
    "This is not an age public key:",
    "This key is a recipient already:",
    "Choose a recipient in the list.",
    "age entries are kept only in a protected password file. Protect it first (Passwords page, Protect...).",
    "This age armour is for none of the keys in the password file. The clipboard is left as it is.",
    "This age armour's passphrase asks for more work than the ceiling allows, so it is not opened. "
    "The clipboard is left as it is.",
    "This age armour does not open under the active passphrase. The clipboard is left as it is.",
    "This age armour is sealed under a passphrase. To open it, make that passphrase's entry the active one. "
    "The clipboard is left as it is.",
    "This age armour is damaged. The clipboard is left as it is:",
    "Cannot read this as an age identity file:",
    "Public key copied",
    "Type a name for the entry first, then make a key pair or join an identity file.",
    "This key pair has as many recipients as it can hold.",
    "A recipient's name is at most 64 bytes of UTF-8, without control characters.",
    "A passphrase cannot be empty, and is at most 1024 bytes of UTF-8.",
    "An entry name is 1 to 16 bytes in Shift-JIS, without control characters.",
    "An age entry has this name. Choose another name:",
    "A file in the older format holds no age entry, so these were left out. Their number:",
    "Cannot read the recipients file. No recipient was added:",
    "Recipients added:",
};

// The texts of the language the program speaks.
inline const TTexts& Texts() { return ui::Application().Language == "en" ? kEnglish : kJapanese; }

}  // namespace tavrin::texts
