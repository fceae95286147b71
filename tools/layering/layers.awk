# awk -f layers.awk LAYERING_FILE GRAPHVIZ_FILE
# CMake's graph of the targets (cmake --graphviz) with its legend left out
# and the libraries of each layer of the layering file (cmake/Layering.cmake)
# drawn in a box named after the layer.
FNR == NR {
  split($0, f, "\t")
  if (f[1] == "layer") layerName[f[2]] = f[3]
  if (f[1] == "home") { layerOf[f[2]] = f[4]; folderOf[f[2]] = f[3] }
  next
}
/^subgraph clusterLegend/ { inLegend = 1 }
inLegend { if ($0 ~ /^}/) inLegend = 0; next }
/^}/ {
  for (rank in members) {
    printf "subgraph cluster_layer%s {\n  label = \"%s\";\n  style = dashed;\n  color = gray50;\n  fontcolor = gray30;\n%s}\n", rank, layerName[rank], members[rank]
  }
  print "rankdir = TB;"
  print "}"
  next
}
{
  if (match($0, /"node[0-9]+" \[ label = "[^"]+"/)) {
    line = substr($0, RSTART, RLENGTH)
    split(line, q, "\"")
    id = q[2]; name = q[4]
    sub(/\\n.*/, "", name)  # "hivoice\n(HiVoice::hivoice)": the target's name
    if (name in layerOf) {
      members[layerOf[name]] = members[layerOf[name]] "  \"" id "\";\n"
      sub(/label = "[^"]+"/, "label = \"" name "\\n" folderOf[name] "/\"")
    }
  }
  print
}
