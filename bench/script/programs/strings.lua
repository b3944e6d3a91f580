local parts = {}
for i = 1, 100000 do
  parts[#parts + 1] = tostring(i) .. ","
end
local s = table.concat(parts)
local n = 0
for k = 1, #s do
  if string.byte(s, k) == 44 then n = n + 1 end
end
print(n)
