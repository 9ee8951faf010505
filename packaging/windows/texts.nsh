; The installer's and uninstaller's own words, in Japanese and English;
; NSIS picks the user's display language, English where it has neither.
; Included by kettrinlite.nsi after the languages are inserted.

LangString RunningRefused ${LANG_JAPANESE} "実行中の ${PRODUCT} を終了できませんでした (パスワード一覧を保存できません)。$\r$\n${PRODUCT} の画面で保存できるようにするか、終了してから、もう一度実行してください。"
LangString RunningRefused ${LANG_ENGLISH} "The running ${PRODUCT} could not be ended (it cannot save its password store).$\r$\nLet it save, or end it yourself, then run this again."

LangString RunningStays ${LANG_JAPANESE} "実行中の ${PRODUCT} が終了しません。$\r$\n通知領域のアイコンから終了してから、もう一度実行してください。"
LangString RunningStays ${LANG_ENGLISH} "The running ${PRODUCT} does not end.$\r$\nEnd it from its icon in the notification area, then run this again."

LangString StartAfter ${LANG_JAPANESE} "${PRODUCT} を起動する"
LangString StartAfter ${LANG_ENGLISH} "Start ${PRODUCT}"

LangString RemoveUserFiles ${LANG_JAPANESE} "設定ファイルとパスワード一覧 (Tavrin.ini, Tavrin.dat) も削除しますか?$\r$\n$\r$\n「いいえ」を選ぶと残ります。再インストールすると、そのまま使えます。$\r$\n$\r$\n$INSTDIR$\r$\n$APPDATA\KettrinLite"
LangString RemoveUserFiles ${LANG_ENGLISH} "Remove your settings and password store (Tavrin.ini, Tavrin.dat) too?$\r$\n$\r$\nNo keeps them: a new install goes on with them.$\r$\n$\r$\n$INSTDIR$\r$\n$APPDATA\KettrinLite"

LangString ShortcutComment ${LANG_JAPANESE} "クリップボードのテキストを暗号化・復号します"
LangString ShortcutComment ${LANG_ENGLISH} "Encrypts and decrypts the text on the clipboard"
