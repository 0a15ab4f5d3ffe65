"""A second, independent implementation of the archive signature scheme, in plain Python.

It shares no code with the C++ side: Keccak-256 in the form from before FIPS 202 (pad byte
0x01), the `mixed` digest (SHA-256 followed by Keccak-256), MGF1 and EMSA-PSS of RFC 8017 over
`mixed` with a 64-byte salt, textbook RSA with pow(), and just enough DER for an RSA
SubjectPublicKeyInfo. Written for clarity, not speed.
"""

import hashlib
import os
import random
import re
import shutil
import subprocess

MASK64 = (1 << 64) - 1
RATE = 136
SALT_LEN = 64
H_LEN = 64


# ---- Keccak-f[1600], written out from the textbook description -------------------------------

def _round_constants():
    # The constants come from the degree-8 LFSR x^8 + x^6 + x^5 + x^4 + 1.
    def rc_bit(t):
        if t % 255 == 0:
            return 1
        r = 0x01
        for _ in range(t % 255):
            r <<= 1
            if r & 0x100:
                r ^= 0x171
        return r & 1

    constants = []
    for ir in range(24):
        rc = 0
        for j in range(7):
            if rc_bit(j + 7 * ir):
                rc |= 1 << ((1 << j) - 1)
        constants.append(rc)
    return constants


def _rotation_offsets():
    offsets = [[0] * 5 for _ in range(5)]
    x, y = 1, 0
    for t in range(24):
        offsets[x][y] = ((t + 1) * (t + 2) // 2) % 64
        x, y = y, (2 * x + 3 * y) % 5
    return offsets


_RC = _round_constants()
_ROT = _rotation_offsets()


def _rotl(v, n):
    n %= 64
    return ((v << n) | (v >> (64 - n))) & MASK64 if n else v


def keccak_f(a):
    """a[x][y] are 64-bit lanes; permutes in place."""
    for rnd in range(24):
        c = [a[x][0] ^ a[x][1] ^ a[x][2] ^ a[x][3] ^ a[x][4] for x in range(5)]
        d = [c[(x - 1) % 5] ^ _rotl(c[(x + 1) % 5], 1) for x in range(5)]
        for x in range(5):
            for y in range(5):
                a[x][y] ^= d[x]
        b = [[0] * 5 for _ in range(5)]
        for x in range(5):
            for y in range(5):
                b[y][(2 * x + 3 * y) % 5] = _rotl(a[x][y], _ROT[x][y])
        for x in range(5):
            for y in range(5):
                a[x][y] = b[x][y] ^ ((~b[(x + 1) % 5][y]) & b[(x + 2) % 5][y])
        a[0][0] ^= _RC[rnd]


def keccak256(data):
    data = bytes(data)
    padded = bytearray(data) + b"\x01"
    while len(padded) % RATE:
        padded.append(0)
    padded[-1] |= 0x80
    a = [[0] * 5 for _ in range(5)]
    for block in range(0, len(padded), RATE):
        for i in range(RATE // 8):
            lane = int.from_bytes(padded[block + 8 * i:block + 8 * i + 8], "little")
            a[i % 5][i // 5] ^= lane
        keccak_f(a)
    out = b""
    for i in range(4):
        out += a[i % 5][i // 5].to_bytes(8, "little")
    return out


def mixed(data):
    return hashlib.sha256(data).digest() + keccak256(data)


# ---- RFC 8017: MGF1 and EMSA-PSS over `mixed` ---------------------------------------------------

def mgf1(seed, length):
    out = b""
    counter = 0
    while len(out) < length:
        out += mixed(seed + counter.to_bytes(4, "big"))
        counter += 1
    return out[:length]


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def emsa_pss_encode(m_hash, em_bits, salt):
    em_len = (em_bits + 7) // 8
    if em_len < H_LEN + len(salt) + 2:
        raise ValueError("key too small for PSS with this hash and salt")
    h = mixed(b"\x00" * 8 + m_hash + salt)
    db = b"\x00" * (em_len - len(salt) - H_LEN - 2) + b"\x01" + salt
    masked = bytearray(_xor(db, mgf1(h, em_len - H_LEN - 1)))
    masked[0] &= 0xFF >> (8 * em_len - em_bits)
    return bytes(masked) + h + b"\xbc"


def emsa_pss_verify(m_hash, em, em_bits, s_len=SALT_LEN):
    em_len = (em_bits + 7) // 8
    if len(em) != em_len or em_len < H_LEN + s_len + 2 or em[-1] != 0xBC:
        return False
    masked, h = em[:em_len - H_LEN - 1], em[em_len - H_LEN - 1:-1]
    top_bits = 8 * em_len - em_bits
    if masked[0] & ~(0xFF >> top_bits) & 0xFF:
        return False
    db = bytearray(_xor(masked, mgf1(h, em_len - H_LEN - 1)))
    db[0] &= 0xFF >> top_bits
    ps_len = em_len - H_LEN - s_len - 2
    if any(db[:ps_len]) or db[ps_len] != 0x01:
        return False
    salt = bytes(db[-s_len:])
    return mixed(b"\x00" * 8 + m_hash + salt) == h


# ---- RSA ----------------------------------------------------------------------------------------

class RsaKey:
    def __init__(self, n, e, d=None):
        self.n, self.e, self.d = n, e, d

    @property
    def bits(self):
        return self.n.bit_length()

    @property
    def size(self):
        return (self.bits + 7) // 8


def sign(key, m_hash, salt=None):
    """Returns the signature bytes (modulus length) for a 64-byte `mixed` digest."""
    salt = os.urandom(SALT_LEN) if salt is None else salt
    em = emsa_pss_encode(m_hash, key.bits - 1, salt)
    s = pow(int.from_bytes(em, "big"), key.d, key.n)
    return s.to_bytes(key.size, "big")


def verify(key, m_hash, signature):
    if len(signature) != key.size:
        return False
    s = int.from_bytes(signature, "big")
    if s >= key.n:
        return False
    em_bits = key.bits - 1
    em = pow(s, key.e, key.n).to_bytes(key.size, "big")
    # With emBits a multiple of 8 the encoded message is one byte shorter than the modulus.
    em_len = (em_bits + 7) // 8
    if em_len < key.size:
        if em[0] != 0:
            return False
        em = em[1:]
    return emsa_pss_verify(m_hash, em, em_bits)


def _is_probable_prime(n, rounds=40):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, r = n - 1, 0
    while d % 2 == 0:
        d //= 2
        r += 1
    rng = random.SystemRandom()
    for _ in range(rounds):
        x = pow(rng.randrange(2, n - 1), d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True


def _random_prime(bits, e):
    rng = random.SystemRandom()
    while True:
        p = rng.getrandbits(bits) | (3 << (bits - 2)) | 1
        if _is_probable_prime(p) and (p - 1) % e:
            return p


def python_generate_key(bits=4096, e=65537):
    while True:
        p = _random_prime(bits // 2, e)
        q = _random_prime(bits // 2, e)
        n = p * q
        if p != q and n.bit_length() == bits:
            return RsaKey(n, e, pow(e, -1, (p - 1) * (q - 1)))


def _openssl_field(text, name):
    match = re.search(r"^" + name + r":\s*\n((?:\s+[0-9a-f:]+\n)+)", text, re.M)
    if not match:
        raise ValueError("openssl output lacks " + name)
    return int(re.sub(r"[\s:]", "", match.group(1)), 16)


def openssl_generate_key(bits=4096):
    """A key made by `openssl genrsa`, or None when openssl is not installed."""
    openssl = shutil.which("openssl")
    if openssl is None:
        return None
    pem = subprocess.run([openssl, "genrsa", str(bits)], check=True, capture_output=True).stdout
    text = subprocess.run([openssl, "rsa", "-text", "-noout"], input=pem, check=True,
                          capture_output=True).stdout.decode()
    e = int(re.search(r"^publicExponent:\s*(\d+)", text, re.M).group(1))
    return RsaKey(_openssl_field(text, "modulus"), e, _openssl_field(text, "privateExponent"))


# ---- DER: RSA SubjectPublicKeyInfo --------------------------------------------------------------

RSA_ALGORITHM = bytes.fromhex("300d06092a864886f70d0101010500")  # rsaEncryption, NULL parameters


def _der(tag, body):
    n = len(body)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + body


def _der_int(v):
    raw = v.to_bytes(v.bit_length() // 8 + 1, "big")  # keeps a leading 0 when the top bit is set
    return _der(0x02, raw)


def encode_spki(key):
    rsa_public = _der(0x30, _der_int(key.n) + _der_int(key.e))
    return _der(0x30, RSA_ALGORITHM + _der(0x03, b"\x00" + rsa_public))


def _der_read(data, pos, tag):
    if data[pos] != tag:
        raise ValueError("DER tag 0x%02x expected at %d, found 0x%02x" % (tag, pos, data[pos]))
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        count = n & 0x7F
        n = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    return data[pos:pos + n], pos + n


def decode_spki(der):
    body, end = _der_read(der, 0, 0x30)
    if end != len(der):
        raise ValueError("trailing bytes after the key")
    algorithm, pos = _der_read(body, 0, 0x30)
    if _der(0x30, algorithm) != RSA_ALGORITHM:
        raise ValueError("not an rsaEncryption key")
    bits, _ = _der_read(body, pos, 0x03)
    if bits[0] != 0:
        raise ValueError("unused bits in the key's bit string")
    seq, _ = _der_read(bits, 1, 0x30)
    n, pos = _der_read(seq, 0, 0x02)
    e, _ = _der_read(seq, pos, 0x02)
    return RsaKey(int.from_bytes(n, "big"), int.from_bytes(e, "big"))
