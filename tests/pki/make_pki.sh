#!/usr/bin/env bash
# Makes the test PKI in OUTDIR (once): two roots, code-signing certificates, the trust-list signer
# and the time-stamp authority, plus "anchors.txt" (the trust anchors of a test build).
# Private keys live only in the build tree.
set -euo pipefail
out=$1
[ -f "$out/anchors.txt" ] && exit 0
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
# The configuration names these folders; every command reads it.
export CA_DIR=. TSA_DIR=$PWD

key() { openssl genrsa -out "$1.key" 2048 2>/dev/null; }

root() { # name subject
    key "$1"
    openssl req -new -x509 -key "$1.key" -out "$1.pem" -days 7300 -subj "$2" -sha256 \
        -config "$here/pki.cnf" -extensions v3_root
    openssl x509 -in "$1.pem" -outform DER -out "$1.cer"
    mkdir -p "db_$1"
    : >"db_$1/index.txt"
    echo 1000 >"db_$1/serial"
}

issue() { # name subject issuer extensions [startdate enddate]
    local name=$1 subject=$2 issuer=$3 ext=$4
    local dates=(-days 3650)
    [ $# -ge 6 ] && dates=(-startdate "$5" -enddate "$6")
    key "$name"
    openssl req -new -key "$name.key" -out "$name.csr" -subj "$subject" -config "$here/pki.cnf"
    CA_DIR="db_$issuer" openssl ca -batch -notext -config "$here/pki.cnf" -name test_ca \
        -cert "$issuer.pem" -keyfile "$issuer.key" -in "$name.csr" -out "$name.pem" \
        -extensions "$ext" "${dates[@]}" 2>/dev/null
    openssl x509 -in "$name.pem" -outform DER -out "$name.cer"
    rm -f "$name.csr"
}

thumbprint() { openssl x509 -in "$1.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g'; }

root root "/CN=VnInst Test Root"
root root2 "/CN=VnInst Test Root Two"
issue cs_varnex "/O=Varnex, Inc./CN=Varnex, Inc." root v3_codesign
issue cs_other "/O=Other Org Ltd/CN=Other Org Ltd" root v3_codesign
issue cs_expired "/O=Varnex, Inc./CN=Varnex, Inc." root v3_codesign 20200101000000Z 20210101000000Z
issue cs_root2 "/O=Varnex, Inc./CN=Varnex, Inc." root2 v3_codesign
issue tl_signer "/O=Varnex, Inc./CN=VnInst Trust List Signer" root v3_codesign
issue tsa "/CN=VnInst Test TSA" root v3_tsa
echo 01 >tsa_serial

{
    echo "# Trust anchors of the test PKI: six accepted roots and the trust-list signer."
    echo "root $(thumbprint root)"
    # Five further anchors that match no certificate: a release lists six real roots.
    for i in 1 2 3 4 5; do
        echo "root $(printf 'vninst test anchor %d' "$i" | openssl dgst -sha1 -r | cut -c1-40)"
    done
    echo "signer $(thumbprint tl_signer)"
} >anchors.txt.tmp
mv anchors.txt.tmp anchors.txt
