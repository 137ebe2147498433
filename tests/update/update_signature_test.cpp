// The authenticity check of a downloaded program file, from a table of files made in a sandbox
// with keys generated here.
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/update/UpdateTestSupport.h"
#include "update/UpdateSignature.h"
#include "update/VendorKeys.h"

namespace {

struct Keys {
    CTestKey a = CTestKey::Make(); // the vendor's key
    CTestKey b = CTestKey::Make(); // another key
};

// The keys are made on the first call and kept for the whole process, so a file signed in one call
// matches the public key read in a later one.
const Keys& TestKeys() {
    static const Keys keys;
    return keys;
}

// Holds i * 7 cut to eight bits: 0, 7, 14 and so on. As 7 is odd, 256 steps give each byte value
// once, zero bytes included. The result is the same on each call, which the cases that cut by
// Program().size() rely on.
std::string Program() {
    std::string program;
    for (int i = 0; i < 4096; ++i)
        program.push_back(static_cast<char>(i * 7));
    return program;
}

// The default tag is far newer than v20170506, which the table treats as ours, so a case that
// doesn't name a tag isn't refused for its age.
std::string SignedByA(const std::string& tag = "v20991231") {
    return TestKeys().a.Sign(Program(), tag);
}

// Offsets into a signed file, from its end.
constexpr std::size_t MAGIC_FROM_END = TRAILER_BYTES;
// With the sizes that TrailerTest pins, 97 - 8 puts the key id 89 bytes before the end, and 89 - 8
// puts the tag at 81.
constexpr std::size_t KEY_ID_FROM_END = TRAILER_BYTES - TRAILER_MAGIC_BYTES;
constexpr std::size_t TAG_FROM_END = KEY_ID_FROM_END - TRAILER_KEY_ID_BYTES;

// Changes one bit in its own copy, so the size and the trailer's place stay the same. fromEnd runs
// from 1, the last byte, up to the size; 0 would index past the last byte.
std::string Flip(std::string bytes, std::size_t fromEnd) {
    bytes[bytes.size() - fromEnd] ^= 0x01;
    return bytes;
}

// The order in bThenA matters: the signing key comes second, so a check that stopped at the first
// trusted key would refuse the file.
enum class Trust { a, bThenA, b, none };
enum class FileKind { regular, symlink, directory, missing };

struct SignatureCase {
    const char* name;
    std::function<std::string()> makeFile;
    SignatureVerdict expected;
    Trust trust = Trust::a;
    FileKind kind = FileKind::regular;
};

// Rows that name neither trust nor kind use key a and a regular file. Losing the last byte gives
// badMagic, not badSignature: the trailer is located from the end, so its assumed start moves back
// onto the last program byte. The two length rows use the real key but claim 4097 or 4095 bytes
// for a program of 4096.
const SignatureCase SIGNATURE_CASES[] = {
    {"valid", [] { return SignedByA(); }, SignatureVerdict::valid},
    {"valid while rotating keys", [] { return SignedByA(); }, SignatureVerdict::valid, Trust::bThenA},
    {"flipped program byte", [] { return Flip(SignedByA(), TRAILER_BYTES + 100); },
     SignatureVerdict::badSignature},
    {"flipped signature byte", [] { return Flip(SignedByA(), 1); }, SignatureVerdict::badSignature},
    {"tag raised after signing",
     [] {
         // v20180101 is already newer than v20170506, so the tag's age can't refuse the file
         // before or after the edit; what gives it away is that the signature covers the tag.
         std::string bytes = SignedByA("v20180101");
         bytes.replace(bytes.size() - TAG_FROM_END, TRAILER_TAG_BYTES, "v20991231");
         return bytes;
     },
     SignatureVerdict::badSignature},
    {"truncated by one byte", [] { return SignedByA().substr(0, Program().size() + TRAILER_BYTES - 1); },
     SignatureVerdict::badMagic},
    {"shorter than a trailer", [] { return SignedByA().substr(0, TRAILER_BYTES - 1); },
     SignatureVerdict::tooShort},
    {"wrong key under a trusted key id",
     [] {
         // Key b's id replaces a's while the signature stays a's. Both keys are trusted, so the id
         // is known and the refusal has to come from the signature.
         std::string bytes = SignedByA();
         const KeyId idB = KeyIdOf(TestKeys().b.publicKey);
         bytes.replace(bytes.size() - KEY_ID_FROM_END, idB.size(), reinterpret_cast<const char*>(idB.data()),
                       idB.size());
         return bytes;
     },
     SignatureVerdict::badSignature, Trust::bThenA},
    {"unknown key id", [] { return SignedByA(); }, SignatureVerdict::unknownKey, Trust::b},
    {"tag equal to ours", [] { return SignedByA("v20170506"); }, SignatureVerdict::tagNotNewer},
    {"tag older than ours", [] { return SignedByA("v20160101"); }, SignatureVerdict::tagNotNewer},
    {"tag with capital V", [] { return SignedByA("V20991231"); }, SignatureVerdict::tagNotNewer},
    {"missing trailer", [] { return Program(); }, SignatureVerdict::badMagic},
    {"bad magic", [] { return Flip(SignedByA(), MAGIC_FROM_END); }, SignatureVerdict::badMagic},
    {"length one more",
     [] { return AppendTrailer(Program(), TestKeys().a.secretKey, "v20991231", Program().size() + 1); },
     SignatureVerdict::lengthMismatch},
    {"length one less",
     [] { return AppendTrailer(Program(), TestKeys().a.secretKey, "v20991231", Program().size() - 1); },
     SignatureVerdict::lengthMismatch},
    {"no trusted key", [] { return SignedByA(); }, SignatureVerdict::noTrustedKeys, Trust::none},
    {"symlink to a valid file", [] { return SignedByA(); }, SignatureVerdict::symlink, Trust::a,
     FileKind::symlink},
    {"directory", [] { return std::string(); }, SignatureVerdict::notRegularFile, Trust::a,
     FileKind::directory},
    {"missing file", [] { return std::string(); }, SignatureVerdict::cannotOpen, Trust::a, FileKind::missing},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SignatureCase; without it a failing case is printed as raw bytes.
void PrintTo(const SignatureCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<PublicKey> Trusted(Trust trust) {
    switch (trust) {
    case Trust::a:
        return {TestKeys().a.publicKey};
    case Trust::bThenA:
        return {TestKeys().b.publicKey, TestKeys().a.publicKey};
    case Trust::b:
        return {TestKeys().b.publicKey};
    case Trust::none:
        return {};
    }
    return {};
}

class VerifyUpdateFileTest : public ::testing::TestWithParam<SignatureCase> {
protected:
    // googletest builds a new fixture for each case, so cases can reuse the name Orlapen.tmp
    // without sharing a sandbox object.
    CSandbox m_sandbox;
};

TEST_P(VerifyUpdateFileTest, GivesTheVerdict) {
    const SignatureCase& c = GetParam();
    const std::string path = m_sandbox.Path("Orlapen.tmp");
    switch (c.kind) {
    case FileKind::regular:
        ASSERT_TRUE(WriteFileBytes(path, c.makeFile()));
        break;
    case FileKind::symlink:
        ASSERT_TRUE(WriteFileBytes(m_sandbox.Path("real"), c.makeFile()));
        ASSERT_EQ(symlink(m_sandbox.Path("real").c_str(), path.c_str()), 0);
        break;
    case FileKind::directory:
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        break;
    case FileKind::missing:
        break;
    }
    const SignatureCheck check = VerifyUpdateFile(path, Trusted(c.trust));
    EXPECT_EQ(check.verdict, c.expected) << VerdictText(check.verdict);
    if (c.expected == SignatureVerdict::valid) {
        EXPECT_EQ(check.strTag, "v20991231");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, VerifyUpdateFileTest, ::testing::ValuesIn(SIGNATURE_CASES),
                         CaseName());

TEST(VerifyUpdateFileCapTest, RefusesAFileAboveTheCap) {
    CSandbox sandbox;
    const std::string path = sandbox.Path("Orlapen.tmp");
    const std::string bytes = SignedByA();
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    const std::vector<PublicKey> trusted = Trusted(Trust::a);
    // The cap is inclusive: a file of exactly that size passes, and a cap one byte lower refuses
    // the same file.
    EXPECT_EQ(VerifyUpdateFile(path, trusted, bytes.size()).verdict, SignatureVerdict::valid);
    EXPECT_EQ(VerifyUpdateFile(path, trusted, bytes.size() - 1).verdict, SignatureVerdict::tooLarge);
}

// A Windows program gets its update signature first and its code signature (Authenticode) after:
// the code signature's table and the two header fields it rewrites are outside the update signature,
// and everything else stays covered.
struct CodeSignedCase {
    const char* name;
    // Receives the image with its trailer already in place and returns the bytes to write to disk.
    // An edit made before AddCodeSignature changes what the table is added to; one made after it
    // changes the finished file.
    std::function<std::string(const std::string& signedImage)> codeSign;
    SignatureVerdict expected;
};

std::string Table(char fill) {
    return std::string(1200, fill); // a multiple of 8, as osslsigncode writes it
}

const CodeSignedCase CODE_SIGNED_CASES[] = {
    {"no code signature", [](const std::string& image) { return image; }, SignatureVerdict::valid},
    {"code signature after the trailer",
     [](const std::string& image) { return AddCodeSignature(image, Table('c')); }, SignatureVerdict::valid},
    {"code signature replaced by another",
     [](const std::string& image) { return AddCodeSignature(image, Table('d')); }, SignatureVerdict::valid},
    {"section byte changed under the code signature",
     [](const std::string& image) { return AddCodeSignature(Flip(image, TRAILER_BYTES + 1), Table('c')); },
     SignatureVerdict::badSignature},
    {"header byte beside the checksum changed",
     [](const std::string& image) {
         std::string bytes = AddCodeSignature(image, Table('c'));
         // The checksum field of a PE header is four bytes long, so + 4 is the first byte behind
         // it, which the update signature still covers.
         bytes[FindCodeSignatureLayout(bytes)->nChecksumAt + 4] ^= 0x01;
         return bytes;
     },
     SignatureVerdict::badSignature},
    {"bytes after the certificate table",
     [](const std::string& image) { return AddCodeSignature(image, Table('c')) + "x"; },
     SignatureVerdict::badMagic},
    {"certificate table entry short of the end",
     [](const std::string& image) {
         std::string bytes = AddCodeSignature(image, Table('c'));
         // A PE data directory entry holds a four-byte offset, then a four-byte little-endian
         // size, so this lowers the size's low byte: 0x04B0 would become 0x04A8. The table then
         // seems to end 8 bytes before the file does.
         bytes[FindCodeSignatureLayout(bytes)->nTableEntryAt + 4] -= 8;
         return bytes;
     },
     SignatureVerdict::badMagic},
    {"trailer not where the table starts",
     [](const std::string& image) { return AddCodeSignature(image + std::string(8, '\0'), Table('c')); },
     SignatureVerdict::badMagic},
};

void PrintTo(const CodeSignedCase& c, std::ostream* out) {
    *out << c.name;
}

class CodeSignedProgramTest : public ::testing::TestWithParam<CodeSignedCase> {};

TEST_P(CodeSignedProgramTest, GivesTheVerdict) {
    // The data directories start 112 bytes into the optional header in PE32+ and 96 bytes in PE32,
    // so the table entry has to be found at two different places.
    for (const bool bPlus : {true, false}) {
        SCOPED_TRACE(bPlus ? "PE32+" : "PE32");
        const std::string image = TestKeys().a.Sign(MakePeImage(bPlus));
        // The signer pads so that signing for Windows adds nothing between trailer and table.
        ASSERT_EQ(image.size() % CERTIFICATE_TABLE_ALIGNMENT, 0u);
        CSandbox sandbox;
        const std::string path = sandbox.Path("Orlapen.tmp");
        ASSERT_TRUE(WriteFileBytes(path, GetParam().codeSign(image)));
        const SignatureCheck check = VerifyUpdateFile(path, Trusted(Trust::a));
        EXPECT_EQ(check.verdict, GetParam().expected) << VerdictText(check.verdict);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, CodeSignedProgramTest, ::testing::ValuesIn(CODE_SIGNED_CASES), CaseName());

TEST(TrailerTest, LayoutIsTheDocumentedOne) {
    // The release tooling of other parties may read this layout: pin it down byte by byte.
    const std::string program = "abc";
    // Three program bytes put the magic at 3, the key id at 11, the tag at 19 and the length at
    // 28. The 64 bytes from 36 to the end are the signature.
    const std::string bytes = TestKeys().a.Sign(program, "v20991231");
    ASSERT_EQ(bytes.size(), program.size() + 97);
    EXPECT_EQ(bytes.substr(3, 8), "ORLSIG01");
    const KeyId id = KeyIdOf(TestKeys().a.publicKey);
    EXPECT_EQ(bytes.substr(11, 8), std::string(reinterpret_cast<const char*>(id.data()), 8));
    EXPECT_EQ(bytes.substr(19, 9), "v20991231");
    // The length 3 is stored as eight little-endian bytes. The explicit 8 is needed because a
    // string made from the literal alone would end at the first zero byte.
    EXPECT_EQ(bytes.substr(28, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
}

} // namespace

namespace {

TEST(ParseVendorKeysTest, AcceptsOneOrTwoKeysAndNothingMalformed) {
    const std::string a = KeyToHex(TestKeys().a.publicKey);
    const std::string b = KeyToHex(TestKeys().b.publicKey);
    std::string upper = a;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An empty result means no keys as well as a malformed list. One bad entry drops the whole
    // list: a with a trailing comma gives nothing, not a. A key is 64 hex digits, hence the rows
    // with 63 and 65.
    const struct {
        std::string list;
        std::vector<PublicKey> expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {a, {TestKeys().a.publicKey}},
        {upper, {TestKeys().a.publicKey}},
        {a + "," + b, {TestKeys().a.publicKey, TestKeys().b.publicKey}},
        {" " + a + " , " + b + " ", {TestKeys().a.publicKey, TestKeys().b.publicKey}},
        {a + "," + b + "," + a, {}}, // three keys
        {a.substr(1), {}},           // 63 digits
        {a + "0", {}},               // 65 digits
        {a.substr(0, 63) + "g", {}}, // not hex
        {a + ",", {}},               // empty second entry
        {a + ";" + b, {}},           // wrong separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(ParseVendorKeys(c.list), c.expected);
    }
}

} // namespace
