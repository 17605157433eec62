#!/usr/bin/env bash
# deploy_files_parse.sh SOURCE_DIR: the deployment files stay well-formed: every Kubernetes
# manifest parses as YAML (PyYAML) and each document has its apiVersion, kind and name; the
# Ingress keeps browsers on one pod by cookie and the data volume is ReadWriteMany on NFS;
# the systemd unit has its sections and runs korvante-web; systemd-analyze accepts the unit
# where it is installed.
set -euo pipefail
src="$1"
if ! python3 -c 'import yaml' 2>/dev/null; then
  echo "SKIPPED: python3 has no yaml module (Debian's python3-yaml)"
  exit 0
fi
python3 - "$src/deploy/k8s" <<'PY'
import pathlib, sys, yaml
kinds = {}
for path in sorted(pathlib.Path(sys.argv[1]).glob("*.yaml")):
    for doc in yaml.safe_load_all(path.read_text()):
        for field in ("apiVersion", "kind", "metadata"):
            if field not in doc:
                sys.exit(f"{path.name}: a document without {field}")
        if not doc["metadata"].get("name"):
            sys.exit(f"{path.name}: a {doc['kind']} without a name")
        kinds[doc["kind"]] = doc
for kind in ("Deployment", "Service", "Ingress", "PersistentVolume", "PersistentVolumeClaim"):
    if kind not in kinds:
        sys.exit(f"no {kind} in the manifests")
notes = kinds["Ingress"]["metadata"].get("annotations", {})
if notes.get("nginx.ingress.kubernetes.io/affinity") != "cookie":
    sys.exit("the Ingress does not keep a browser on one pod by cookie")
volume = kinds["PersistentVolume"]["spec"]
if volume.get("accessModes") != ["ReadWriteMany"] or "nfs" not in volume:
    sys.exit("the data volume is not ReadWriteMany on NFS")
claim = kinds["Deployment"]["spec"]["template"]["spec"]["volumes"][0]
if claim["persistentVolumeClaim"]["claimName"] != kinds["PersistentVolumeClaim"]["metadata"]["name"]:
    sys.exit("the Deployment does not mount the data claim")
PY
unit="$src/deploy/korvante-web.service"
for section in '[Unit]' '[Service]' '[Install]'; do
  grep -qxF "$section" "$unit" || { echo "the unit lacks $section" >&2; exit 1; }
done
grep -q '^ExecStart=/usr/bin/korvante-web ' "$unit" || { echo "the unit does not run korvante-web" >&2; exit 1; }
grep -q '^FROM debian:bookworm' "$src/deploy/Containerfile" ||
  { echo "the Containerfile is not built on Debian bookworm" >&2; exit 1; }
if command -v systemd-analyze >/dev/null; then
  # Only the installed program and its manual page may be missing on this machine.
  problems="$(systemd-analyze verify "$unit" 2>&1 |
              grep -v -e 'korvante-web is not executable' -e "man korvante-web(1)" || true)"
  [ -z "$problems" ] || { echo "systemd-analyze verify: $problems" >&2; exit 1; }
fi
