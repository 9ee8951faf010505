// The program's own texts, in UTF-8 as every text inside the program.
#pragma once

namespace tavrin::texts {

// A named mutex is found by its exact name: copies of the program with different texts here would
// not notice each other.
inline constexpr char kMutexName[] = "Tavrin_Mutex_Execute";
inline constexpr char kTitle[] = "KettrinLite. v1.0";
inline constexpr char kRefusal[] = "２つ以上のプロセスは実行できません";
inline constexpr char kStartError[] = "起動エラー";
inline constexpr char kPause[] = "一時停止";
inline constexpr char kResume[] = "再開";
inline constexpr char kWatchTip[] = "(･_･)監視ﾓｰﾄﾞ...";
inline constexpr char kSleepTip[] = "(-_-)Zzzz...";
inline constexpr char kJoinFailed[] = "SetClipboardViewer() に失敗しました";
inline constexpr char kWriteFailed[] = "ﾌｧｲﾙに書込めませんでした\n処理をｽｷｯﾌﾟします";
inline constexpr char kWarning[] = "警告";
inline constexpr char kCannotReadStore[] = "パスワードファイルを読み込めません:";
inline constexpr char kCannotWriteStore[] = "パスワードファイルを保存できません:";
// Covers a wrong key and damage together; a file that is cut short has the text below.
inline constexpr char kStoreRefused[] =
    "パスワードファイルを開けません (別のキーで暗号化されているか、壊れています):";
inline constexpr char kStoreCut[] = "パスワードファイルが途中で切れているか、壊れています:";
inline constexpr char kStoreKeptAside[] =
    "このファイルには書き込みません。パスワードの変更は次のファイルに保存します:";
// Names no file, so it ends without the colon that leads to one in its neighbours.
inline constexpr char kStoreNowhere[] =
    "パスワードの変更を保存できるファイルがありません。変更は終了時に失われます";
inline constexpr char kBackupFailed[] =
    "パスワードファイルは保存しましたが、以前の内容を次のファイルに残せませんでした:";
inline constexpr char kFilesNowhere[] =
    "設定とパスワードを保存できるフォルダがありません。変更は終了時に失われます:";
// Explains the buttons of a Yes/No/Cancel box: save again, end without saving, do not end.
inline constexpr char kRetryOrEnd[] =
    "[はい] もう一度保存する　[いいえ] 保存せずに終了する　[キャンセル] 終了しない";
inline constexpr char kNoSuchFile[] = "ファイルが見つかりません:";
inline constexpr char kNotShiftJis[] = "登録名とキーには Shift-JIS にある文字だけが使えます:";
// Full-width characters take two bytes in Shift-JIS, so 16 bytes hold eight.
inline constexpr char kTooLong[] = "キーは Shift-JIS で16バイト (全角8文字) までです:";

}  // namespace tavrin::texts
