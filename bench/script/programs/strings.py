parts = []
for i in range(1, 100001):
    parts.append(str(i) + ",")
s = "".join(parts)
n = 0
for ch in s:
    if ch == ",":
        n += 1
print(n)
