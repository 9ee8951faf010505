// Answers from outside the code: keys made by Debian's age-keygen 1.1.1 and
// armour made by Debian's age 1.1.1, as below.
//   age-keygen -o me.key; age-keygen -o friend.key
//   printf '日本語のテキスト 😀 from age' | age -a -r "$(age-keygen -y me.key)"
//   printf 'for the friend only' | age -a -r "$(age-keygen -y friend.key)"
//   printf 'shared secret テキスト 😀' | age -p -a   (the passphrase typed at its terminal)
#pragma once

namespace tavrin::testing::age_fixtures {

inline constexpr char kMeIdentityFile[] =
    "# created: 2027-01-04T18:27:07Z\n"
    "# public key: age1ztv90sakperqh8kdgvknqk9krvkhtrlcgrzljhhkpw7dmvy2yu5qvuqwk6\n"
    "AGE-SECRET-KEY-1UKZTQMZKFVGSMS9YXJDQ53F6PZU7YXTDHP5XMDAREJ8NCJ9Y7A3QVKKKHC\n";
inline constexpr char kMePublic[] = "age1ztv90sakperqh8kdgvknqk9krvkhtrlcgrzljhhkpw7dmvy2yu5qvuqwk6";
inline constexpr char kFriendPublic[] = "age1vcvnzhe5x02lp6arnue2j5xe0c3eq68cy5vql4r9jwryk69r5vhqsdlyjq";

inline constexpr char kToMe[] =
    "-----BEGIN AGE ENCRYPTED FILE-----\n"
    "YWdlLWVuY3J5cHRpb24ub3JnL3YxCi0+IFgyNTUxOSAvQ245WmN0TENlS3lPRGJh\n"
    "ZGE0NUxKUlZWcVRHbUNwVWtURjRvQ1h3VFNVCktHbHdxTmp6d0pGTHBUTFlQQnVQ\n"
    "ckY0VWpmNVQ3aU83MkM2YTZST0F1eWsKLS0tIGhnaGp3dUZCRTY2ZFYwUWxzNVVi\n"
    "VDd3Wlh0N3FQRjhhNHVSa1ZPcGpJSHcKOLBBH//y6oI21yIF2Zxn+/2SnF4epuSs\n"
    "46k8hAwmOwrNltQtjNWYMB4OkhskBku96/2fyE+ICtEN3R2nr1BSpxPyPrushw==\n"
    "-----END AGE ENCRYPTED FILE-----\n";
inline constexpr char kToMeText[] = "日本語のテキスト 😀 from age";

inline constexpr char kToFriend[] =
    "-----BEGIN AGE ENCRYPTED FILE-----\n"
    "YWdlLWVuY3J5cHRpb24ub3JnL3YxCi0+IFgyNTUxOSBMcXNXOFpPQkoyckNyVCtQ\n"
    "ODZMNkVwM3hhQlViK25MS2pIN3RCNS9GQUVvCi9xaEZZSWUwMUxLb0FzdkRyM0Jw\n"
    "SSsyY0NoNHgrK2VOWGVSTFM0TXBaYWsKLS0tIDlxTVJRNENsWVRSc0N6YnJJOTVP\n"
    "aFQ1U0NkTG05N1VmMDRDcE9oZGFpdzQKHCioYxSkOxkYCK4mm2uHTOu5jWKcr2MN\n"
    "u8RVL2TY0zCFhkX+j5Zj/8ntXemo/hQGTkV9\n"
    "-----END AGE ENCRYPTED FILE-----\n";

inline constexpr char kPassphrase[] = "パス word 🔑";
inline constexpr char kUnderPassphrase[] =
    "-----BEGIN AGE ENCRYPTED FILE-----\n"
    "YWdlLWVuY3J5cHRpb24ub3JnL3YxCi0+IHNjcnlwdCB4MStnOGZtVG90N1hHS0J3\n"
    "ZUFpUHNBIDE4CnJaSU9CMldrTEN6R0p1Q0lGQlVDdzE2TzVBWFcwUTJLUmNYbCtv\n"
    "M0w4UnMKLS0tIDhWNGhjK3E4bUxLelJzQmd1UWVTQ09ZWFIwK1pRN2ZQZEFKdmpP\n"
    "KzlNM2cK1fcsW558o7H75Dv8RSHb+cf2P11VjeRlbHipGPdsKIeH/e0+9nHwQrGr\n"
    "CDdEaQkjhnbsA1HPn6GiyNpwVd3b\n"
    "-----END AGE ENCRYPTED FILE-----\n";
inline constexpr char kUnderPassphraseText[] = "shared secret テキスト 😀";

}  // namespace tavrin::testing::age_fixtures
